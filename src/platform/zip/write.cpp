/*
 * Builds a flat zip archive from a list of files, verifying it before it replaces anything, and
 * lists an archive's entries. WriteArchive refuses files that share a bare name and writes into a
 * TempFile beside the archive. An empty list is written directly; otherwise libzip writes through
 * WriteSourceOver. The temp is then reopened and each entry's name, size and CRC are checked
 * against the file on disk, and only then is it moved into place durably. Any failure returns
 * before that move, and the TempFile removes the partial package.
 */
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/zip/handles.h"
#include "platform/zip/zip.h"

namespace zipio {
namespace {

using detail::ArchiveHandle;

constexpr int kDeflateLevel = 6;  // zlib's own default: Info-ZIP's speed and size
constexpr size_t kBufferSize = 1 << 16;

// "dir/a.txt" gives "a.txt"; entries store only this part.
std::string BareName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size and CRC-32 of a file on disk.
bool FileSizeAndCrc(const std::string& path, std::uint64_t& size, std::uint32_t& crc, std::string& error) {
  // The file is read directly, so the check compares against its bytes as they are now.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "could not read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> buffer(kBufferSize);
  // crc32 with a null buffer returns zlib's starting value.
  uLong sum = crc32(0L, Z_NULL, 0);
  size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "could not read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    sum = crc32(sum, buffer.data(), static_cast<uInt>(n));
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  crc = static_cast<std::uint32_t>(sum);
  return true;
}

// The CRC-32 of an entry's data as it reads back.
bool ReadEntryCrc(zip_t* archive, zip_uint64_t index, std::uint64_t size, std::uint32_t& crc, std::string& error) {
  uLong sum = crc32(0L, Z_NULL, 0);
  // The sink only adds to the sum, while ReadEntry still holds the data to exactly size bytes.
  const bool read = detail::ReadEntry(
      archive, index, size,
      [&](const unsigned char* data, std::size_t n, std::string&) {
        sum = crc32(sum, data, static_cast<uInt>(n));
        return true;
      },
      error);
  crc = static_cast<std::uint32_t>(sum);
  return read;
}

// One entry per file, in order, each with the file's name, size and CRC, and data
// that reads back to that CRC.
bool CheckArchive(const std::string& path, const std::vector<std::string>& files, std::string& error) {
  // Opened from the temp path, so what is checked is exactly what Commit left in the file.
  ArchiveHandle archive = detail::OpenForReading(path, error);
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count != static_cast<zip_int64_t>(files.size())) {
    error = "the package holds " + std::to_string(count) + " files instead of " + std::to_string(files.size());
    return false;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (!FileSizeAndCrc(files[i], size, crc, error)) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    // Entry i must carry the bare name of files[i], with the same case, at the same position,
    // since WriteEntries adds them in list order.
    if (zip_stat_index(archive.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        std::string(st.name) != BareName(files[i])) {
      error = "the package does not hold " + BareName(files[i]) + " in its place";
      return false;
    }
    std::uint32_t readCrc = 0;
    // Compares the directory's size and CRC with the file, then decompresses the data and compares
    // its CRC too. error holds ReadEntry's message only when the read itself failed.
    if (st.size != size || st.crc != crc || !ReadEntryCrc(archive.get(), i, st.size, readCrc, error) ||
        readCrc != crc) {
      error = "the packaged copy of " + BareName(files[i]) + " differs from the file" +
              (error.empty() ? "" : " (" + error + ")");
      return false;
    }
  }
  return true;
}

// The smallest valid archive: an end-of-directory record with no entries (libzip
// writes no file at all for an archive without entries).
bool WriteEmptyArchive(detail::TempFile& temp, std::string& error) {
  // Bytes past the four given ones are zero-initialised, and all 22 are appended as the package's
  // only content.
  const char record[22] = {'P', 'K', 5, 6};
  const disk::Status status = temp.file().Append(std::string_view(record, sizeof record));
  if (!status) error = std::string("could not write the package: ") + std::strerror(status.error());
  return static_cast<bool>(status);
}

// Lives on WriteEntries' stack while Commit runs.
struct ProgressState {
  const FileProgress* progress;
  const std::vector<std::string>* files;
  size_t next = 0;  // the next file not yet reported
};

// libzip reports the fraction of the archive written; each file is reported when
// the writing reaches it.
void OnWriteProgress(zip_t*, double done, void* data) {
  auto* state = static_cast<ProgressState*>(data);
  const size_t count = state->files->size();
  // With 4 files, done 0 gives reached 1, done 0.5 gives 3, and done 1.0 gives min(4, 5) = 4. The
  // +1 reports a file as writing reaches it, not after it is done.
  const size_t reached = std::min(count, static_cast<size_t>(std::floor(done * static_cast<double>(count))) + 1);
  while (state->next < reached) {
    (*state->progress)(BareName((*state->files)[state->next]), state->next, count);
    ++state->next;
  }
}

bool WriteEntries(disk::File& file, const std::vector<std::string>& files, const FileProgress& progress,
                  std::string& error) {
  zip_error_t opened;
  zip_error_init(&opened);
  zip_source_t* target = detail::WriteSourceOver(file, &opened);
  // ZIP_TRUNCATE opens an empty archive whatever the file holds.
  ArchiveHandle archive(target ? zip_open_from_source(target, ZIP_TRUNCATE, &opened) : nullptr);
  if (!archive) {
    // The source is freed here because the failed open did not take it.
    if (target) zip_source_free(target);
    error = std::string("could not create the package: ") + zip_error_strerror(&opened);
    zip_error_fini(&opened);
    return false;
  }
  zip_error_fini(&opened);
  for (const std::string& file : files) {
    zip_error_t e;
    zip_error_init(&e);
    // Start 0 and length -1 take the whole file. Its data is read during Commit, which is when
    // progress is reported.
    zip_source_t* source = zip_source_file_create(file.c_str(), 0, -1, &e);
    if (!source) {
      error = "could not read " + file + ": " + zip_error_strerror(&e);
      zip_error_fini(&e);
      return false;
    }
    const zip_int64_t index = zip_file_add(archive.get(), BareName(file).c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // A failed add leaves the source to the caller, so it is freed here.
      zip_source_free(source);
      error = "could not add " + file + ": " + detail::ErrorText(archive.get());
      return false;
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
      error = detail::ErrorText(archive.get());
      return false;
    }
  }
  ProgressState state{&progress, &files};
  // The callback runs only inside Commit, while state is still alive; it is called at steps of
  // 0.001.
  if (progress) zip_register_progress_callback_with_state(archive.get(), 0.001, OnWriteProgress, nullptr, &state);
  if (!detail::Commit(archive, error)) {
    error = "could not write the package: " + error;
    return false;
  }
  // A final call with 1.0 reports any files the callback had not reached yet.
  if (progress) OnWriteProgress(nullptr, 1.0, &state);
  return true;
}

}  // namespace

Outcome WriteArchive(const std::string& archive, const std::vector<std::string>& files, const FileProgress& progress) {
  Outcome outcome;
  // Entries are flat: two files of one name would make one of them unreachable.
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = i + 1; j < files.size(); ++j)
      if (strcasecmp(BareName(files[i]).c_str(), BareName(files[j]).c_str()) == 0) {
        // Case is ignored because extraction matches names without regard to case.
        outcome.error = "two files named " + BareName(files[i]) + " cannot share one package";
        return outcome;
      }
  // The temp sits beside archive so that the final rename stays within one folder.
  detail::TempFile temp(archive);
  if (!temp.ok()) {
    outcome.error = "could not create the package " + archive + ": " + temp.error();
    return outcome;
  }
  if (files.empty()) {
    if (!WriteEmptyArchive(temp, outcome.error)) return outcome;
  } else if (!WriteEntries(temp.file(), files, progress, outcome.error)) {
    return outcome;
  }
  if (!CheckArchive(temp.path(), files, outcome.error)) return outcome;
  // Durable: the file is synced before the rename and its folder after it.
  if (!detail::PutInPlace(temp, archive, true, outcome.error)) return outcome;
  outcome.ok = true;
  return outcome;
}

// Reads only the directory, with no entry data decompressed. If any entry cannot be stated, the
// call fails and entries keeps those read before it.
Outcome ListEntries(const std::string& archivePath, std::vector<Entry>& entries) {
  Outcome outcome;
  entries.clear();
  ArchiveHandle archive = detail::OpenForReading(archivePath, outcome.error);
  if (!archive) return outcome;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      outcome.error = detail::ErrorText(archive.get());
      return outcome;
    }
    Entry entry;
    entry.name = st.name ? st.name : "";
    // Backslash separators become '/', so directory is judged after the conversion.
    for (char& c : entry.name)
      if (c == '\\') c = '/';
    entry.size = st.size;
    entry.crc = st.crc;
    // Counts as encrypted only when libzip reports an encryption method and that method is not
    // none.
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    entry.link = detail::IsLink(archive.get(), static_cast<zip_uint64_t>(i));
    entries.push_back(std::move(entry));
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace zipio
