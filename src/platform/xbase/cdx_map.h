#pragma once
// The CDX file mapped into memory (shared with every process that maps or reads
// it), so that reading a page or writing one back costs no system call.
//
// Growing the file stays with the caller (SharedFile::Truncate); Cover() then
// widens the mapping. The index never shrinks a file it has open, because another
// process's mapping would fault past the new end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk/file.h"

namespace xbase::detail {

class CdxMap {
 public:
  // Maps the first size bytes of the file at path open on fd (size > 0); fd stays
  // open (closing any descriptor of the file would drop the process's locks on it).
  bool Open(int fd, const std::string& path, bool writable, std::size_t size);
  // Makes the mapping reach at least size bytes (the file must already be that long).
  bool Cover(std::size_t size) { return static_cast<bool>(map_.Cover(size)); }
  void Close() { map_.Unmap(); }
  // Every page written through the mapping is on the disk.
  bool Flush() { return static_cast<bool>(map_.Flush()); }
  // The file's first bytes are on the disk (see disk::Mapping::FlushFirst).
  bool FlushFirst(std::size_t bytes) { return static_cast<bool>(map_.FlushFirst(bytes)); }

  std::size_t Length() const { return map_.Length(); }
  const unsigned char* At(std::size_t offset) const { return map_.Data() + offset; }
  unsigned char* MutableAt(std::size_t offset) {
    map_.NoteChanged();
    return map_.Data() + offset;
  }
  bool Writable() const { return writable_; }

 private:
  disk::Mapping map_;
  bool writable_ = false;
};

}  // namespace xbase::detail
