#pragma once
// Open files of the disk layer: one descriptor each, closed with the object. Every
// change goes through here so that a test can record it (journal.h).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/disk/status.h"

namespace disk {

enum class Access {
  Read,             // an existing file, read only
  ReadWrite,        // an existing file
  ReadWriteOrRead,  // an existing file, read only when writing is refused
  Create,           // made, or cut to nothing when there
  CreateNew,        // made; fails (EEXIST) when the name is taken
  OpenOrCreate,     // made when missing, kept as it is when there
  Append,           // made when missing (its folder synced then); every Append lands at the end
  LockFile,         // OpenOrCreate, never through a link; read only when writing is refused
};

class File {
 public:
  File() = default;
  static File Open(const std::string& path, Access access, Status* status = nullptr);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Writable() const { return writable_; }
  // For locks and mappings only: never close it.
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  ino_t Inode() const { return ino_; }

  Status Size(std::int64_t& size) const;
  // Reads up to count bytes at offset; got says how many (fewer at the end).
  Status ReadAt(std::int64_t offset, void* to, std::size_t count, std::size_t& got) const;
  // Exactly count bytes, else a failure ("read", EIO on a short read).
  Status ReadExactly(std::int64_t offset, void* to, std::size_t count) const;
  Status WriteAt(std::int64_t offset, std::string_view bytes);
  // Writes at the end of what this object wrote or appended so far (from 0); opened
  // with Access::Append, at the end of the file as it stands.
  Status Append(std::string_view bytes);
  Status Truncate(std::int64_t size);
  // Takes the disk blocks up to size now (the length grows with them); the file is
  // left at its old length when the space is not there.
  Status Allocate(std::int64_t size);
  // fdatasync: the bytes, and the length when it changed.
  Status SyncData();
  // fsync: bytes and every attribute.
  Status Sync();
  // Closes now, with the result (a delayed write error shows here).
  Status Close();
  // Hands the descriptor over (for a lock held past this object); the caller closes it.
  int Release();
  // Notes that bytes of the file changed by another way (a mapping of it), for the
  // recording; costs nothing when none is on.
  void NoteChanged() const;

 private:
  int fd_ = -1;
  bool writable_ = false;
  bool atEnd_ = false;  // opened with Access::Append
  ino_t ino_ = 0;
  std::int64_t appendAt_ = 0;
  mutable bool noted_ = false;  // a change since the last sync is in the journal
  std::string path_;
};

// A shared mapping of a file's first bytes. Writes into it reach the file as a write
// would; Flush puts them on the disk.
class Mapping {
 public:
  Mapping() = default;
  // Maps size bytes (> 0) of the open file; the file must be that long.
  static Mapping Map(const File& file, std::size_t size, bool writable, Status* status = nullptr);
  // The same over a descriptor of the path that the caller keeps open.
  static Mapping Map(int fd, const std::string& path, std::size_t size, bool writable, Status* status = nullptr);
  ~Mapping();
  Mapping(Mapping&& other) noexcept;
  Mapping& operator=(Mapping&& other) noexcept;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool IsMapped() const { return data_ != nullptr; }
  unsigned char* Data() const { return data_; }
  std::size_t Length() const { return length_; }
  // Reaches at least size bytes (the file must be that long); may move the data.
  Status Cover(std::size_t size);
  // Notes that the caller wrote into the mapping (for the recording).
  void NoteChanged() const;
  // msync: every page written through the mapping is on the disk.
  Status Flush();
  // msync of the pages that hold the first bytes only (the file's bytes there, however
  // written, reach the disk; the pages after them wait for the system). The recording
  // counts it as a sync of the whole file: for a file whose pages after those bytes
  // no longer matter once they are on the disk (an update mark that makes the rest
  // read as damaged).
  Status FlushFirst(std::size_t bytes);
  void Unmap();

 private:
  unsigned char* data_ = nullptr;
  std::size_t length_ = 0;
  bool writable_ = false;
  int fd_ = -1;
  ino_t ino_ = 0;
  mutable bool noted_ = false;
  std::string path_;
};

}  // namespace disk
