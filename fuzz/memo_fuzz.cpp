// Fuzzes the check of a source table against whole-table memo reads: the input is a
// table and its memo file (two length bytes give the table's size, the rest is the
// memo file). A table the source check passes must read every memo of every live
// record: a check that lets through a memo the engine cannot read would let a
// restore copy empty questions and call it done.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/source_tables.h"
#include "fuzz_support.h"
#include "platform/xbase/xbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t dbfLength = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string folder = fuzzing::FreshFolder("source");
  fuzzing::WriteBytes(folder + "/t.dbf", input.substr(0, dbfLength));
  if (dbfLength < input.size()) fuzzing::WriteBytes(folder + "/t.fpt", input.substr(dbfLength));
  if (!tolvarin::SourceTableProblems(folder).empty()) return 0;

  static const xbase::Code4 code = [] {
    xbase::Code4 c = xbase::d4init();
    xbase::code4autoOpen(c, 0);
    return c;
  }();
  xbase::code4errorCode(code, 0);
  const xbase::Data4 table = xbase::d4open(code, folder + "/t.dbf");
  if (table == 0) return 0;  // what will not open at all is refused by the open itself
  const int fields = xbase::d4numFields(table);
  for (int rc = xbase::d4top(table); rc == 0; rc = xbase::d4skip(table, 1)) {
    if (xbase::d4deleted(table)) continue;
    for (int j = 1; j <= fields; ++j) {
      const xbase::Field4 field = xbase::d4fieldJ(table, j);
      (void)xbase::f4memoStr(field);
      if (const int pending = xbase::code4errorCode(code, 0); pending != 0) {
        xbase::d4close(table);
        fuzzing::Broken("record " + std::to_string(xbase::d4recNo(table)) + " field " + std::to_string(j) +
                        " does not read (code " + std::to_string(pending) + ") in a table the check passed");
      }
    }
  }
  xbase::d4close(table);
  return 0;
}
