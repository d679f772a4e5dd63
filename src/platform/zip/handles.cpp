/*
 * Wraps libzip for the zip code: it opens archives read-only with consistency checks, reads an
 * entry in pieces held to the size its directory gives, tells links apart, and commits or discards
 * writes. TempFile creates a new, randomly named file beside a target and removes it on
 * destruction unless PutInPlace has renamed it and called Keep(). WriteSourceOver gives libzip a
 * callback source that writes a new archive straight into a TempFile's open file. Callers
 * therefore make the temp, let libzip write into it, and then move it over the target.
 */
#include "platform/zip/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/disk/entries.h"

namespace zipio::detail {

namespace {
constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixLink = 0120000;
constexpr unsigned kWindowsReparsePoint = 0x400;  // junctions and links made on Windows
}  // namespace

// An entry whose attributes cannot be read counts as no link.
bool IsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  // Unix entries keep the file mode in the upper 16 bits, and only its type bits are compared.
  if (system == ZIP_OPSYS_UNIX) return ((attributes >> 16) & kUnixTypeMask) == kUnixLink;
  // Entries from any other system are judged by the reparse-point bit in the low bits.
  return (attributes & kWindowsReparsePoint) != 0;
}

ArchiveHandle OpenForReading(const std::string& path, std::string& error) {
  int code = 0;
  // ZIP_CHECKCONS has libzip check the archive's structure while opening, so damage shows up here
  // rather than partway through a read.
  ArchiveHandle archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The two codes that mean "not a valid zip" get a prefix; every other code keeps libzip's text
    // alone.
    error = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS ? "not a zip archive, or a damaged one ("
                                                               + std::string(zip_error_strerror(&e)) + ")"
                                                         : zip_error_strerror(&e);
    zip_error_fini(&e);
  }
  return archive;
}

bool Commit(ArchiveHandle& archive, std::string& error) {
  zip_t* raw = archive.get();
  // On failure raw still belongs to archive, whose deleter calls zip_discard and drops the
  // changes.
  if (zip_close(raw) == 0) {
    archive.release();  // closed and freed by zip_close
    return true;
  }
  error = ErrorText(raw);
  return false;  // the handle still owns it and discards it
}

bool ReadEntry(zip_t* archive, zip_uint64_t index, std::uint64_t size,
               const std::function<bool(const unsigned char*, std::size_t, std::string&)>& sink, std::string& error) {
  EntryHandle file(zip_fopen_index(archive, index, 0));
  if (!file) {
    error = ErrorText(archive);
    return false;
  }
  // Data is read in 64 KiB pieces.
  std::vector<unsigned char> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = ErrorText(file.get());
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Checked before sink sees the piece, so no more than size bytes ever reach it.
    if (total > size) {
      error = "more data than the archive's directory says";
      return false;
    }
    if (!sink(buffer.data(), static_cast<std::size_t>(n), error)) return false;
  }
  // A short entry is an error too. Together the two checks accept exactly size bytes.
  if (total != size) {
    error = "less data than the archive's directory says";
    return false;
  }
  return true;
}

std::string ErrorText(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }
std::string ErrorText(zip_file_t* file) { return zip_error_strerror(zip_file_get_error(file)); }

// folder keeps its trailing slash. "out/a.txt" gives "out/.a.txt.tlvpart-" followed by six hex
// digits.
TempFile::TempFile(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // Seeded once per process, from random_device mixed with the process id.
  static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
  // Only a name clash (EEXIST) tries another suffix, up to 100 times. Any other error stops at
  // once with its text in error_, leaving path_ empty so that ok() is false.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
    const std::string path = folder + "." + name + ".tlvpart-" + suffix;
    disk::Status status;
    file_ = disk::File::Open(path, disk::Access::CreateNew, &status);
    if (file_.IsOpen()) {
      path_ = path;
      return;
    }
    if (status.error() != EEXIST) {
      error_ = status.Text();
      return;
    }
  }
  error_ = "could not find a free name beside " + target;
}

// The file is closed first, then removed unless Keep() has emptied path_.
TempFile::~TempFile() {
  (void)file_.Close();
  if (!path_.empty()) (void)disk::Remove(path_);
}

// The moved-from guard's path_ is emptied, so only one of the two guards removes the file.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), error_(std::move(other.error_)), file_(std::move(other.file_)) {}

namespace {

// What libzip's writing source keeps: the file and where reading and writing stand.
struct WriteSource {
  // Not owned; the file must outlive the source.
  disk::File* file;
  // readAt and writeAt are separate byte offsets, so libzip's reading and writing never move each
  // other.
  std::int64_t readAt = 0;
  std::int64_t writeAt = 0;
  zip_error_t error;
};

// Stores the disk error as a libzip write error for ZIP_SOURCE_ERROR to hand back; -1 tells libzip
// that the command failed.
zip_int64_t Failed(WriteSource& s, const disk::Status& status) {
  zip_error_set(&s.error, ZIP_ER_WRITE, status.error());
  return -1;
}

// libzip sends only the commands named in the SUPPORTS bitmap. Anything else falls to default and
// fails as unsupported.
zip_int64_t OnWriteSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& s = *static_cast<WriteSource*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                                            ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      std::int64_t size = 0;
      // Only the size is reported; the data is whatever file holds at the time.
      if (disk::Status status = s.file->Size(size); !status) return Failed(s, status);
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(size);
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
      s.readAt = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::size_t got = 0;
      // Reads at readAt rather than at the file's own position.
      if (disk::Status status = s.file->ReadAt(s.readAt, data, length, got); !status) return Failed(s, status);
      s.readAt += static_cast<std::int64_t>(got);
      return static_cast<zip_int64_t>(got);
    }
    // Both seeks share the offset arithmetic against the file's current size, and each moves only
    // its own position.
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
      std::int64_t size = 0;
      (void)s.file->Size(size);
      std::int64_t& at = command == ZIP_SOURCE_SEEK ? s.readAt : s.writeAt;
      const zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(at),
                                                            static_cast<zip_uint64_t>(size), data, length, &s.error);
      if (to < 0) return -1;
      at = to;
      return 0;
    }
    case ZIP_SOURCE_TELL: return s.readAt;
    case ZIP_SOURCE_TELL_WRITE: return s.writeAt;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    // Starting, abandoning or removing the archive all empty the file and restart writing at
    // offset 0, so a rollback leaves an empty file rather than part of an archive.
    case ZIP_SOURCE_REMOVE: {
      s.writeAt = 0;
      if (disk::Status status = s.file->Truncate(0); !status) return Failed(s, status);
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      const disk::Status status =
          s.file->WriteAt(s.writeAt, std::string_view(static_cast<const char*>(data), length));
      if (!status) return Failed(s, status);
      s.writeAt += static_cast<std::int64_t>(length);
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_CLOSE:
    // Data is already in the file as it is written, so committing has nothing left to do.
    case ZIP_SOURCE_COMMIT_WRITE: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s.error, data, length);
    // FREE is libzip's last command to the source; the state made in WriteSourceOver is deleted
    // here.
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s.error);
      delete &s;
      return 0;
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// The state lives on the heap until FREE. If the source cannot be made, the state is freed here
// instead.
zip_source_t* WriteSourceOver(disk::File& file, zip_error_t* error) {
  auto* state = new WriteSource{&file, 0, 0, {}};
  zip_error_init(&state->error);
  zip_source_t* source = zip_source_function_create(OnWriteSource, state, error);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
  }
  return source;
}

// Steps run in the order sync, close, rename, each only after the previous one succeeded.
bool PutInPlace(TempFile& temp, const std::string& target, bool durable, std::string& error) {
  disk::Status status;
  if (durable) status = temp.file().Sync();
  if (status) status = temp.file().Close();
  if (status) status = disk::Rename(temp.path(), target);
  if (!status) {
    error = "could not write " + target + ": " + std::strerror(status.error());
    return false;
  }
  // Keep() is reached only after a successful rename; on any earlier failure the guard still
  // removes the temp file.
  temp.Keep();
  // The rename itself must survive a power cut too.
  if (durable) status = disk::SyncFolder(disk::FolderOf(target));
  if (!status) {
    error = "could not write " + target + ": " + std::strerror(status.error());
    return false;
  }
  return true;
}

}  // namespace zipio::detail
