/*
 * Record-level helpers over the xbase engine. They copy field values between tables with type
 * conversion, copy whole tables or the rows matching a key, empty tables, seek (including to the
 * last record with a key prefix), lock the current record with a wait-and-ask loop, and find free
 * identifiers. Many of them leave the engine's result in Engine().LastEngineCode, which callers
 * read afterwards. Seeks and scans change the data's selected tag and current record; only
 * GetIDInRange puts them back.
 */
#include "data/record_ops.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "core/box_buttons.h"
#include "core/strings.h"
#include "core/system_box.h"
#include "core/terminate.h"
#include "data/codebase.h"
#include "data/key_text.h"

namespace tolvarin {
namespace {

bool IsMemo(char type) { return type == 'M' || type == 'X'; }

// The engine's numeric reads go through 16 bits first where the host's did; a value
// that does not fit is never assigned that way (the conversion overflowed).
bool FitsInt16(long v) {
  return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

// Uses the 16-bit assignment only when the value fits, then reads the field back; if the read-back
// differs, the value is assigned as a long. For example, 70000 skips the 16-bit step, and since
// the field does not read back 70000 it goes through f4assignLong. The code of the last assignment
// made is returned, and 0 when neither ran.
int AssignNumber(xbase::Field4 destination, long value) {
  int code = 0;
  if (FitsInt16(value)) code = xbase::f4assignInt(destination, static_cast<int>(value));
  if (xbase::f4int(destination) != value) code = xbase::f4assignLong(destination, value);
  return code;
}

}  // namespace

std::int16_t CopyMemoField(xbase::Field4 destination, xbase::Field4 source) {
  return static_cast<std::int16_t>(xbase::f4memoAssign(destination, xbase::f4memoStr(source)));
}

// When the types match, memos are copied as memo text and other fields through f4assignField. When
// they differ, a memo source gives its text, and 'I'/'N' sources are assigned as numbers. Any
// other source is read as an integer and written as decimal text. If the field does not then show
// that text (trimmed), it is assigned as a number instead: 42 becomes "42", and a numeric field
// showing " 42" keeps it.
int CopyFieldValue(xbase::Field4 destination, xbase::Field4 source) {
  const char sourceType = xbase::f4type(source);
  const char destinationType = xbase::f4type(destination);
  if (sourceType == destinationType) {
    if (IsMemo(sourceType)) return CopyMemoField(destination, source);
    return xbase::f4assignField(destination, source);
  }
  if (IsMemo(sourceType)) return xbase::f4memoAssign(destination, xbase::f4memoStr(source));
  if (sourceType == 'I' || sourceType == 'N') return AssignNumber(destination, xbase::f4long(source));
  const long value = xbase::f4int(source);
  const std::string text = std::to_string(value);
  const int code = xbase::f4assign(destination, text);
  if (code == 0 && Trim(xbase::f4str(destination)) != Trim(text)) return AssignNumber(destination, value);
  return code;
}

// Pairs fields 1..n, where n is the smaller field count. Every pair is tried, and the first
// nonzero code is the one returned.
int CopyFieldsByPosition(xbase::Data4 source, xbase::Data4 destination) {
  const int count = std::min(xbase::d4numFields(source), xbase::d4numFields(destination));
  int failed = 0;
  for (int j = 1; j <= count; ++j) {
    const int code = CopyFieldValue(xbase::d4fieldJ(destination, j), xbase::d4fieldJ(source, j));
    if (failed == 0) failed = code;
  }
  return failed;
}

// Fields are matched by trimmed name; a source field with no namesake in the destination is
// skipped. Each append's code overwrites LastEngineCode, which ends holding the reindex result.
void CopyAllRecords(xbase::Data4 source, xbase::Data4 destination) {
  auto& engine = Engine();
  std::vector<std::pair<xbase::Field4, xbase::Field4>> pairs;  // source, destination (0: none)
  const int count = xbase::d4numFields(source);
  for (int j = 1; j <= count; ++j) {
    const xbase::Field4 field = xbase::d4fieldJ(source, j);
    pairs.emplace_back(field, xbase::d4field(destination, Trim(xbase::f4name(field))));
  }
  EmptyTable(destination);
  // Tag 0 walks the source in record-number order.
  xbase::d4tagSelect(source, 0);
  for (int rc = xbase::d4top(source); rc == xbase::kSuccess; rc = xbase::d4skip(source, 1)) {
    xbase::d4appendStart(destination, 0);
    xbase::d4blank(destination);
    for (const auto& [from, to] : pairs) {
      if (to == 0) continue;
      // A blank stays blank: "0" would be read back as an identifier (a question's
      // description 0) by every program that opens the rebuilt table.
      CopyFieldValue(to, from);
    }
    engine.LastEngineCode = xbase::d4append(destination);
  }
  engine.LastEngineCode = xbase::d4reindex(destination);
}

// Marks every record deleted and then packs, so all of them go. EmptyTable does exactly the same.
void ZapTable(xbase::Data4 data) {
  xbase::d4tagSelect(data, 0);
  for (int rc = xbase::d4top(data); rc == xbase::kSuccess; rc = xbase::d4skip(data, 1)) xbase::d4delete(data);
  Engine().LastEngineCode = xbase::d4pack(data);
}

void EmptyTable(xbase::Data4 data) { ZapTable(data); }

// The tag stays selected after the seek.
bool SeekTag(xbase::Data4 data, xbase::Tag4 tag, const std::string& key) {
  xbase::d4tagSelect(data, tag);
  const int rc = xbase::d4seek(data, key);
  Engine().LastEngineCode = rc;
  return rc == xbase::kSuccess;
}

// Returns "" on a miss, which cannot be told apart from an empty field. LastEngineCode is not set
// here.
std::string LookupField(xbase::Data4 data, xbase::Tag4 tag, const std::string& key, xbase::Field4 field) {
  xbase::d4tagSelect(data, tag);
  if (xbase::d4seek(data, key) != xbase::kSuccess) return "";
  return xbase::f4str(field);
}

// On a match, moves to the last record whose key starts with key. The last byte is raised by one
// and that key is sought, then the code steps back one record. For "AB" it seeks "AC" and steps
// back onto the last "AB…" record; the skip's code is returned.
std::int16_t SeekLast(xbase::Data4 data, const std::string& key) {
  const int rc = xbase::d4seek(data, key);
  Engine().LastEngineCode = rc;
  if (rc == xbase::kSuccess) {
    if (key.empty() || static_cast<unsigned char>(key.back()) == 0xFF) {
      // No key follows every key with this prefix: the last record in order is the last with it.
      return static_cast<std::int16_t>(xbase::d4bottom(data));
    }
    std::string next = key;
    next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 1);
    xbase::d4seek(data, next);
    return static_cast<std::int16_t>(xbase::d4skip(data, -1));
  }
  // With no match, kAfter means a record comes before the sought key and the data is now on it.
  // kBof means the table is empty or nothing comes before. Other seek codes are returned
  // unchanged.
  if (rc == xbase::kAfter || rc == xbase::kEof) {
    // Whether a record comes before is asked of the order itself: record number 1
    // need not be the first record of the selected tag.
    if (xbase::d4recCount(data) == 0) return xbase::kBof;
    const int back = xbase::d4skip(data, -1);
    if (back == xbase::kSuccess) return xbase::kAfter;
    return static_cast<std::int16_t>(back == xbase::kBof ? xbase::kBof : back);
  }
  return static_cast<std::int16_t>(rc);
}

// Only starts the append and blanks the record. The caller sets the fields and calls d4append
// itself.
void AppendBlank(xbase::Data4 data) {
  Engine().LastEngineCode = xbase::d4appendStart(data, 0);
  xbase::d4blank(data);
}

// One policy shared by every caller. Its now, sleep and pumpEvents hooks replace the clock, the
// sleep and the event pump when set.
LockWaitPolicy& LockWait() {
  static LockWaitPolicy policy;
  return policy;
}

// Returns kErrorRecord when there is no current record (number 0), and returns any code other than
// kLocked at once. While the record is locked, it sleeps retryInterval and pumps events. After
// askAfter it asks the user: Retry restarts the wait timer, and any other answer ends the program.
int LockCurrentRecord(xbase::Data4 data) {
  const long recordNumber = xbase::d4recNo(data);
  if (recordNumber == 0) return xbase::kErrorRecord;
  const LockWaitPolicy& policy = LockWait();
  auto now = [&policy] { return policy.now ? policy.now() : std::chrono::steady_clock::now(); };
  auto waitingSince = now();
  for (;;) {
    const int rc = xbase::d4lock(data, recordNumber);
    if (rc != xbase::kLocked) return rc;
    if (now() - waitingSince >= policy.askAfter) {
      // An endless wait would hang an unattended run for good; the box's default
      // (Cancel) is what an unattended run answers.
      const int answer = FacilityMessageBox(
          "A record of the table " + xbase::d4fileName(data) +
              " is in use by another program and cannot be changed now.\r\n\r\n"
              "Close the other program or wait until it is done, then choose Retry. "
              "Cancel ends the program without changing the record.",
          kMbRetryCancel | kMbExclamation | kMbDefaultButton2);
      if (answer != kIdRetry) Terminate();
      waitingSince = now();
      continue;
    }
    if (policy.sleep) {
      policy.sleep(policy.retryInterval);
    } else {
      std::this_thread::sleep_for(policy.retryInterval);
    }
    if (policy.pumpEvents) policy.pumpEvents();
  }
}

// Only marks the current record deleted; nothing is packed.
void DeleteRecord(const TableRef& ref) { xbase::d4delete(ref.Data); }

// 'C' gives text and 'M' memo text. 'N' gives a 32-bit number, 0 when the value does not fit.
// Every other type gives an empty monostate.
FieldContent FieldValue(xbase::Field4 field) {
  switch (xbase::f4type(field)) {
    case 'C': return xbase::f4str(field);
    case 'N': return Narrowed<std::int32_t>(xbase::f4long(field)).value_or(0);
    case 'M': return xbase::f4memoStr(field);
    default: return std::monostate{};
  }
}

// Returns 0 on success. Returns -1 when the number is outside 1..record count, the go fails, or a
// different record ends up current.
std::int32_t GoRecord(xbase::Data4 data, std::int32_t recordNumber) {
  if (recordNumber < 1 || recordNumber > xbase::d4recCount(data)) return -1;
  if (xbase::d4go(data, recordNumber) != xbase::kSuccess) return -1;
  return xbase::d4recNo(data) == recordNumber ? 0 : -1;
}

// Seeks key on the source tag and, on a miss, seeks the lower-cased key. Each matching row is
// appended to the destination field by field by position, with text put in TextField when it is
// not empty. Returns 0 when there is no source, no match, or every row was copied. On failure it
// returns the failing code, and the rows appended before stay.
int CopyMatchingRows(const RowSource& source, const RowDestination& destination, const std::string& key,
                     const std::string& text) {
  if (source.Data == 0) return 0;
  auto& engine = Engine();
  xbase::d4tagSelect(source.Data, source.Tag);
  std::string matched = key;
  engine.LastEngineCode = xbase::d4seek(source.Data, matched);
  if (engine.LastEngineCode != xbase::kSuccess) {
    matched = ToLower(key);
    engine.LastEngineCode = xbase::d4seek(source.Data, matched);
    if (engine.LastEngineCode != xbase::kSuccess) return 0;
  }
  do {
    int code = xbase::d4appendStart(destination.Data, 0);
    if (code == 0) code = xbase::d4blank(destination.Data);
    if (code == 0) code = CopyFieldsByPosition(source.Data, destination.Data);
    if (code == 0 && !text.empty()) code = xbase::f4assign(destination.TextField, text);
    if (code == 0) code = xbase::d4append(destination.Data);
    if (code != 0) {
      engine.LastEngineCode = code;
      return code;
    }
    // Go on with the key that found the rows, so that rows stored under the
    // lower-cased key are all copied, not only the first.
    engine.LastEngineCode = xbase::d4seekNext(source.Data, matched);
  } while (engine.LastEngineCode == xbase::kSuccess);
  return 0;
}

// Returns 0 without seeking when the data, key field or key tag is missing.
std::int32_t GetIDInRange(const TableRef& ref, bool fromBottom, std::int32_t minID, std::int32_t maxID) {
  if (ref.Data == 0 || ref.KeyField == 0 || ref.KeyTag == 0) return 0;
  const long remembered = xbase::d4recNo(ref.Data);
  const xbase::Tag4 selected = xbase::d4tagSelected(ref.Data);
  xbase::d4tagSelect(ref.Data, ref.KeyTag);

  std::int32_t result = minID;
  // From the bottom: minID itself when it is present, else the key of the first record after it,
  // else minID.
  if (fromBottom) {
    const int rc = xbase::d4seek(ref.Data, FormatID(minID));
    if (rc == xbase::kSuccess) {
      result = minID;
    } else if (rc == xbase::kAfter) {
      result = Narrowed<std::int32_t>(xbase::f4long(ref.KeyField)).value_or(0);
    }
  } else {
    // From the top: maxID when it is present, else one more than the key of the record before
    // where the seek landed, wrapping to minID past maxID. With maxID 500 and highest key 120,
    // this gives 121.
    const int rc = xbase::d4seek(ref.Data, FormatID(maxID));
    if (rc == xbase::kSuccess) {
      result = maxID;
    } else if (xbase::d4skip(ref.Data, -1) == xbase::kSuccess) {
      const long next = xbase::f4long(ref.KeyField) + 1;
      result = next > maxID ? minID : static_cast<std::int32_t>(next);
    }
  }

  // Restores the tag and record. A remembered number of 0 goes to end of file; one outside the
  // table leaves the seek's position.
  xbase::d4tagSelect(ref.Data, selected);
  if (remembered >= 1 && remembered <= xbase::d4recCount(ref.Data)) {
    xbase::d4go(ref.Data, remembered);
  } else if (remembered == 0) {
    xbase::d4goEof(ref.Data);
  }
  // The clamp lifts results below minID: keys up to 5 with minID 100 give 6, which becomes 100. A
  // reversed range gives minID.
  return std::clamp(result, minID, std::max(minID, maxID));
}

// Scans the answer percentage fields of every quests record (five answers only when AnswerCount is
// 5, else four) and Image_id of every descript record. Text that is not a whole number counts as
// 0. Values in [minID, maxID] set lowest and highest; with none in range, lowest stays 999999 and
// the result is minID+1. For example, with range 1000..2000 and values 1005, 1200 and 3000, the
// result is 1201 and lowest is 1005.
std::int32_t NextFreeIDOverTables(const QuestsRecord& quests, const DescriptRecord& descript, std::int32_t minID,
                                  std::int32_t maxID, std::int32_t& lowest, std::int32_t& highest) {
  highest = 0;
  lowest = 999999;
  auto consider = [&](long value) {
    if (value < minID || value > maxID) return;
    highest = std::max(highest, static_cast<std::int32_t>(value));
    lowest = std::min(lowest, static_cast<std::int32_t>(value));
  };
  if (quests.Data != 0) {
    const int answers = quests.AnswerCount == 5 ? 5 : 4;
    xbase::d4tagSelect(quests.Data, 0);
    for (int rc = xbase::d4top(quests.Data); rc == xbase::kSuccess; rc = xbase::d4skip(quests.Data, 1)) {
      for (int n = 1; n <= answers; ++n) {
        const xbase::Field4 field = quests.AnswerPctField(n);
        if (field != 0) consider(WholeValueOrZero<std::int32_t>(xbase::f4str(field)));
      }
    }
  }
  if (descript.Data != 0) {
    xbase::d4tagSelect(descript.Data, 0);
    for (int rc = xbase::d4top(descript.Data); rc == xbase::kSuccess; rc = xbase::d4skip(descript.Data, 1)) {
      if (descript.Image_id != 0) consider(WholeValueOrZero<std::int32_t>(xbase::f4str(descript.Image_id)));
    }
  }
  if (highest < minID) highest = minID;
  return highest + 1;
}

// Same result, with lowest and highest thrown away.
std::int32_t NextFreeIDOverTablesEx(const QuestsRecord& quests, const DescriptRecord& descript, std::int32_t minID,
                                    std::int32_t maxID) {
  std::int32_t lowest = 0;
  std::int32_t highest = 0;
  return NextFreeIDOverTables(quests, descript, minID, maxID, lowest, highest);
}

}  // namespace tolvarin
