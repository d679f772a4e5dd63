#include "data/source_indexes.h"

#include <cstdint>
#include <string_view>

#include "core/files.h"
#include "core/paths.h"
#include "core/run_log.h"
#include "core/strings.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "platform/disk/file.h"
#include "platform/xbase/tag_check.h"

namespace tolvarin {
namespace {

// Header byte 28 of a data file: bit 0 says a production index goes with it.
constexpr std::streamoff kTableFlags = 28;

xbase::Code4 Context() {
  if (Engine().EngineHandle == 0) InitCodeBase();
  return Engine().EngineHandle;
}

// The table opened with its index, the engine's messages off; 0 with the engine's
// code for the failure in `failure`.
xbase::Data4 OpenQuietly(const std::string& path, int& failure) {
  const xbase::Code4 code = Context();
  xbase::code4errorCode(code, 0);
  xbase::code4errOff(code, 1);
  xbase::code4autoOpen(code, 1);
  const xbase::Data4 data = xbase::d4open(code, path);
  failure = data == 0 ? xbase::code4errorCode(code, 0) : 0;
  xbase::code4errOff(code, 0);
  return data;
}

// Every tag of the open table agrees with the records.
bool TagsAgree(xbase::Data4 data) {
  for (const auto& tag : xbase::detail::CheckTags(data))
    if (!tag.Problems().empty()) return false;
  return true;
}

// Says in the copy's header that an index goes with the table, as one now does.
bool MarkIndexed(const std::string& dbf) {
  disk::File file = disk::File::Open(dbf, disk::Access::ReadWrite);
  char flags = 0;
  if (!file.IsOpen() || !file.ReadExactly(kTableFlags, &flags, 1)) return false;
  if (flags & 0x01) return true;
  flags = static_cast<char>(flags | 0x01);
  return file.WriteAt(kTableFlags, std::string_view(&flags, 1)).ok();
}

// The index file beside the table replaced by these bytes and rebuilt from the
// records by the tags they define: true when the table then opens with tags that
// agree with its records.
bool RebuildWith(const std::string& dbf, const std::string& cdx, const std::vector<std::uint8_t>& definitions) {
  DeleteFile(cdx);
  WriteFileBytes(cdx, definitions);
  if (ReadFileBytes(cdx) != definitions || !MarkIndexed(dbf)) return false;
  const xbase::Data4 data = ReindexFromRecords(dbf);
  if (data == 0) return false;
  const bool agree = xbase::d4tagNext(data, 0) != 0 && TagsAgree(data);
  xbase::d4close(data);
  return agree;
}

}  // namespace

std::vector<std::string> RebuildSourceIndexes(const std::string& stagedFolder, const std::vector<std::string>& tables) {
  std::vector<std::string> problems;
  const std::string folder = FindPath(stagedFolder);
  const std::string blank = DefaultBlankFolder();
  std::vector<std::string> files;
  for (const std::string& table : tables) files.push_back(FindPath(JoinPath(folder, table + ".dbf")));
  if (tables.empty()) files = GetFilesInFolder(folder, kAttrNormal, "DBF");
  for (const std::string& dbf : files) {
    if (ToUpper(GetFileName(dbf, true)) == "STATUS.DBF") continue;  // the version file, initialisation text
    const std::string name = GetFileName(dbf, false);
    const std::string blankCdx = blank.empty() ? std::string() : FindPath(JoinPath(blank, name + ".cdx"));
    const bool known = !blankCdx.empty() && FileExists(blankCdx);
    int failure = 0;
    const xbase::Data4 data = OpenQuietly(dbf, failure);
    if (data != 0) {
      const bool tagged = xbase::d4tagNext(data, 0) != 0;
      const bool agree = tagged && TagsAgree(data);
      xbase::d4close(data);
      // A table kept without an index is read as it is, unless the program knows its tags.
      if (agree || (!tagged && !known)) continue;
    } else if (failure != xbase::kErrorIndex) {
      continue;
    }
    const std::string cdx = FindPath(JoinPath(folder, name + ".cdx"));
    const std::vector<std::uint8_t> own = FileExists(cdx) ? ReadFileBytes(cdx) : std::vector<std::uint8_t>{};
    bool rebuilt = known && RebuildWith(dbf, cdx, ReadFileBytes(blankCdx));
    if (!rebuilt && !own.empty()) rebuilt = RebuildWith(dbf, cdx, own);
    if (rebuilt) {
      WriteLogNote("The index " + name + ".cdx of the source did not agree with its records; it was built again "
                   "from them in the run's own copy.");
    } else {
      problems.push_back(name + ".cdx: the index is damaged and could not be built again from the records");
    }
  }
  return problems;
}

}  // namespace tolvarin
