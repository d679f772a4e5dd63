/*
 * Supplies the fixture for the table tests. SetUp builds a temporary databases root with course,
 * brand and Blank folders, points the global paths and settings at them, installs a scripted
 * presenter that records boxes, and resets the table catalogue and registry. TearDown undoes the
 * same steps, closes whatever is registered and restarts the engine. The helpers copy fixture
 * tables, create or empty tables, and render live records as text joined by "|" for comparison.
 */
#include "table_fixture.h"

#include <fstream>
#include <iterator>

#include "core/settings.h"
#include "data/codebase.h"
#include "data/table_catalogue.h"
#include "data/table_registry.h"

namespace fs = std::filesystem;

namespace tolvarin_test {

using namespace tolvarin;

// A file that cannot be opened gives an empty vector, since the stream yields no characters.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path TableFolderTest::Fixtures() { return testing_support::SharedDir() / "fixtures/xbase/peer-made"; }

void TableFolderTest::SetUp() {
  if (Engine().EngineHandle == 0) InitCodeBase();
  xbase::code4autoOpen(Engine().EngineHandle, 1);
  root_ = temp_.path() / "Databases";
  course_ = root_ / "Course";
  brand_ = root_ / "Corvane";
  blank_ = root_ / "Blank";
  fs::create_directories(course_);
  fs::create_directories(brand_);
  fs::create_directories(blank_);
  // These globals are replaced with empty values in TearDown, so no later test sees this temporary
  // folder.
  Paths().DatabasesRoot = root_.string();
  Paths().CoursePath = course_.string();
  Paths().BrandFolder = brand_.string();
  Settings().AppPath = temp_.str();
  // presenter_ only observes; ownership passes to SetPresenter, and the presenter that was
  // installed before is kept to be put back.
  auto scripted = std::make_unique<ScriptedPresenter>();
  presenter_ = scripted.get();
  previous_ = SetPresenter(std::move(scripted));
  InitTableCatalogue();
  ResetRegistry();
}

void TableFolderTest::TearDown() {
  for (const auto& entry : RegistryEntries()) {
    xbase::Data4 data = entry.Data;
    CloseTable(data);
  }
  ResetRegistry();
  Catalogue() = CatalogueRecords{};
  // The returned scripted presenter is dropped and destroyed here, which is why presenter_ is
  // cleared next.
  SetPresenter(std::move(previous_));
  presenter_ = nullptr;
  Paths() = RunPaths{};
  Settings().AppPath.clear();
  // A fresh context: whatever a failed test left open goes with the old one.
  CloseCodeBase();
  InitCodeBase();
}

void TableFolderTest::CopyFixture(const std::string& table, const fs::path& folder) const {
  fs::create_directories(folder);
  for (const char* extension : {".dbf", ".cdx", ".fpt"}) {
    const fs::path source = Fixtures() / (table + extension);
    // A table without an index or memo file is copied with only the files it has.
    if (!fs::exists(source)) continue;
    const fs::path target = folder / (table + extension);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // The fixtures are read only, and the copies must be writable for tests that modify them.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
}

void TableFolderTest::MakeBlank(const std::string& table) const {
  CopyFixture(table, blank_);
  const xbase::Data4 data = xbase::d4open(Engine().EngineHandle, (blank_ / (table + ".dbf")).string());
  ASSERT_NE(data, 0) << table;
  // The same selection LiveRecords uses, so the walk visits every record, and every one is deleted
  // before packing and memo compression leave an empty table with its structure.
  xbase::d4tagSelect(data, 0);
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) xbase::d4delete(data);
  xbase::d4pack(data);
  xbase::d4memoCompress(data);
  xbase::d4close(data);
}

void TableFolderTest::CreateTable(const fs::path& dbf, const std::vector<std::string>& fields,
                                  const std::vector<std::string>& tags) {
  fs::create_directories(dbf.parent_path());
  std::vector<xbase::FieldInfo> fieldInfo;
  for (const auto& f : fields) {
    // "NOTE:C:20" gives name NOTE, type 'C' (the one character after the first colon) and length
    // 20, with no decimals. A tag "ID=ID" is split at its first '='.
    const auto first = f.find(':');
    const auto second = f.find(':', first + 1);
    fieldInfo.push_back({f.substr(0, first), f[first + 1], std::stoi(f.substr(second + 1)), 0, 0});
  }
  std::vector<xbase::TagInfo> tagInfo;
  for (const auto& t : tags) {
    const auto eq = t.find('=');
    tagInfo.push_back({t.substr(0, eq), t.substr(eq + 1), "", 0, 0});
  }
  const xbase::Data4 data = xbase::d4create(Engine().EngineHandle, dbf.string(), fieldInfo, tagInfo);
  ASSERT_NE(data, 0) << dbf;
  xbase::d4close(data);
}

std::vector<std::string> TableFolderTest::LiveRecords(xbase::Data4 data) {
  std::vector<std::string> records;
  xbase::d4tagSelect(data, 0);
  const int count = xbase::d4numFields(data);
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) {
    if (xbase::d4deleted(data)) continue;
    std::string text;
    // Fields are numbered from 1. Each value is followed by "|", so fields "A" and "B" render as
    // "A|B|".
    for (int j = 1; j <= count; ++j) {
      const xbase::Field4 field = xbase::d4fieldJ(data, j);
      const char type = xbase::f4type(field);
      text += (type == 'M' || type == 'X') ? xbase::f4memoStr(field) : xbase::f4str(field);
      text += "|";
    }
    records.push_back(text);
  }
  return records;
}

std::vector<std::string> TableFolderTest::LiveRecords(const fs::path& dbf) {
  const xbase::Data4 data = xbase::d4open(Engine().EngineHandle, dbf.string());
  // A table that fails to open records a non-fatal failure and gives no records.
  EXPECT_NE(data, 0) << dbf;
  if (data == 0) return {};
  auto records = LiveRecords(data);
  xbase::d4close(data);
  return records;
}

std::vector<std::string> TableFolderTest::AsCopied(const fs::path& dbf, long firstRecord, long lastRecord,
                                                   bool emptyMemos) {
  const xbase::Data4 data = xbase::d4open(Engine().EngineHandle, dbf.string());
  EXPECT_NE(data, 0) << dbf;
  if (data == 0) return {};
  std::vector<std::string> records;
  xbase::d4tagSelect(data, 0);
  const int count = xbase::d4numFields(data);
  for (int rc = xbase::d4top(data); rc == 0; rc = xbase::d4skip(data, 1)) {
    if (xbase::d4deleted(data)) continue;
    const long recno = xbase::d4recNo(data);
    // The range is inclusive and by record number, so deleted records inside it are still skipped.
    // The defaults cover every record.
    if (recno < firstRecord || recno > lastRecord) continue;
    std::string text;
    for (int j = 1; j <= count; ++j) {
      const xbase::Field4 field = xbase::d4fieldJ(data, j);
      const char type = xbase::f4type(field);
      if (type == 'M' || type == 'X') {
        // With emptyMemos the separator is still written, so a memo field renders as an empty
        // value between bars.
        if (!emptyMemos) text += xbase::f4memoStr(field);
      } else {
        text += xbase::f4str(field);
      }
      text += "|";
    }
    records.push_back(text);
  }
  xbase::d4close(data);
  return records;
}

std::vector<std::string> TableFolderTest::BoxTexts() const {
  std::vector<std::string> texts;
  for (const auto& shown : presenter_->Shown()) texts.push_back(shown.box.text);
  return texts;
}

}  // namespace tolvarin_test
