// The engine's exported functions: each resolves its handle through the registry
// and answers kErrorHandle (or an empty value) for 0, closed or wrong handles.
#include <signal.h>

#include <algorithm>
#include <cctype>

#include "platform/xbase/field_value.h"
#include "platform/xbase/table.h"
#include "platform/xbase/xbase.h"

namespace xbase {
namespace {

using detail::Registry;
using detail::Table;

// Gives nullptr when the registry knows no table for the handle; each caller below turns that into
// its own empty answer.
Table* FindTable(Data4 data) { return Registry::Get().FindTable(data); }

// A field handle resolved to its table and zero-based column; it tests false when no table was
// found.
struct FieldRef {
  Table* table = nullptr;
  int index = -1;
  explicit operator bool() const { return table != nullptr; }
};

FieldRef FindField(Field4 field) {
  auto member = Registry::Get().FindField(field);
  return {member.table, member.index};
}

// A write past the process's file size limit then fails with EFBIG, as one on a
// full disk fails with ENOSPC, instead of ending the process with SIGXFSZ (a handler
// the program set stays).
void KeepFileSizeSignalOff() {
  struct sigaction now {};
  // A sigaction call with a null new action only reads the current disposition.
  if (sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
}

int SetFlag(Code4 code, int& flag, int value) {
  (void)code;
  // Returns the flag's old value, so a caller can put it back later with a second call.
  int previous = flag;
  flag = value;
  return previous;
}

}  // namespace

// --- context ------------------------------------------------------------------

Code4 d4init() {
  // The signal is set before the context handle is returned, so any later table write meets it
  // already ignored.
  KeepFileSizeSignalOff();
  return Registry::Get().AddContext();
}

int d4initUndo(Code4 code) { return Registry::Get().RemoveContext(code); }

// Like the setters below, returns the old flag or kErrorHandle for an unknown context; d4open
// reads autoOpen.
int code4autoOpen(Code4 code, int flag) {
  auto* c = Registry::Get().FindContext(code);
  return c ? SetFlag(code, c->autoOpen, flag) : kErrorHandle;
}

int code4errOff(Code4 code, int flag) {
  auto* c = Registry::Get().FindContext(code);
  return c ? SetFlag(code, c->errOff, flag) : kErrorHandle;
}

int code4errTagName(Code4 code, int flag) {
  auto* c = Registry::Get().FindContext(code);
  return c ? SetFlag(code, c->errTagName, flag) : kErrorHandle;
}

int code4optimize(Code4 code, int flag) {
  auto* c = Registry::Get().FindContext(code);
  return c ? SetFlag(code, c->optimize, flag) : kErrorHandle;
}

int code4accessMode(Code4 code, int mode) {
  auto* c = Registry::Get().FindContext(code);
  return c ? SetFlag(code, c->accessMode, mode) : kErrorHandle;
}

int code4errorCode(Code4 code, int newCode) {
  auto* c = Registry::Get().FindContext(code);
  if (!c) return kErrorHandle;
  // Reads and replaces the pending error in one call. d4open and d4create store their failure
  // result here, so a call after a failed open returns that result and leaves newCode in its
  // place.
  int pending = c->errorCode;
  c->errorCode = newCode;
  return pending;
}

// --- tables ---------------------------------------------------------------------

Data4 d4open(Code4 code, const std::string& path) {
  auto* c = Registry::Get().FindContext(code);
  // 0 is the failure handle for every table call; the reason goes into the context's errorCode,
  // since a Data4 cannot carry it.
  if (!c) return 0;
  int result = kSuccess;
  // Any nonzero autoOpen value turns the option on.
  auto table = Table::Open(path, c->autoOpen != 0, result);
  if (!table) {
    c->errorCode = result;
    return 0;
  }
  // The table is moved into the registry, which issues its Data4 under this context.
  return Registry::Get().AddTable(code, std::move(table));
}

Data4 d4create(Code4 code, const std::string& path, const std::vector<FieldInfo>& fields,
               const std::vector<TagInfo>& tags) {
  auto* c = Registry::Get().FindContext(code);
  if (!c) return 0;
  int result = kSuccess;
  auto table = Table::Create(path, fields, tags, result);
  // Same failure path as d4open: no table means 0, with the result kept in errorCode.
  if (!table) {
    c->errorCode = result;
    return 0;
  }
  return Registry::Get().AddTable(code, std::move(table));
}

// The registry both closes the table and drops the handle, so later calls with it get the
// unknown-handle answers.
int d4close(Data4 data) { return Registry::Get().CloseTable(data); }

std::string d4fileName(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Path() : "";
}

Code4 d4code(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->CodeHandle() : 0;
}

int d4numFields(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->FieldCount() : kErrorHandle;
}

Field4 d4field(Data4 data, std::string_view name) {
  Table* t = FindTable(data);
  if (!t) return 0;
  // Blanks on both ends are dropped, so a name padded as in a fixed-width buffer still matches: "
  // name  " finds a field stored as NAME.
  std::string_view trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  for (int i = 0; i < t->FieldCount(); ++i) {
    const std::string& n = t->Field(i).name;
    // Names are compared by length, then letter by letter in upper case; the first field that
    // matches wins.
    if (n.size() == trimmed.size() &&
        std::equal(n.begin(), n.end(), trimmed.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        })) {
      // Field handles are issued per table and zero-based index.
      return Registry::Get().FieldHandle(data, i);
    }
  }
  return 0;
}

// j counts from 1, so d4fieldJ(data, 1) asks the registry for index 0; a j out of range is left to
// FieldHandle.
Field4 d4fieldJ(Data4 data, int j) { return Registry::Get().FieldHandle(data, j - 1); }

// --- position -------------------------------------------------------------------

int d4top(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Top() : kErrorHandle;
}

int d4bottom(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Bottom() : kErrorHandle;
}

int d4skip(Data4 data, long count) {
  Table* t = FindTable(data);
  return t ? t->Skip(count) : kErrorHandle;
}

int d4go(Data4 data, long recno) {
  Table* t = FindTable(data);
  return t ? t->Go(recno) : kErrorHandle;
}

int d4goEof(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->GoEof() : kErrorHandle;
}

long d4recNo(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->RecNo() : kErrorHandle;
}

long d4recCount(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->RecCount() : kErrorHandle;
}

bool d4eof(Data4 data) {
  Table* t = FindTable(data);
  // An unknown handle reads as both end and beginning of file, so a loop on !d4eof stops at once.
  return t ? t->Eof() : true;
}

bool d4bof(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Bof() : true;
}

// --- records --------------------------------------------------------------------

int d4appendStart(Data4 data, int useMemoEntries) {
  Table* t = FindTable(data);
  return t ? t->AppendStart(useMemoEntries) : kErrorHandle;
}

int d4blank(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Blank() : kErrorHandle;
}

int d4append(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Append() : kErrorHandle;
}

int d4flush(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Flush() : kErrorHandle;
}

int d4sync(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Sync() : kErrorHandle;
}

int d4delete(Data4 data) {
  Table* t = FindTable(data);
  // d4delete and d4recall share SetDeleted and differ only in the flag passed.
  return t ? t->SetDeleted(true) : kErrorHandle;
}

int d4recall(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->SetDeleted(false) : kErrorHandle;
}

bool d4deleted(Data4 data) {
  Table* t = FindTable(data);
  // An unknown handle reads as a record that is not deleted.
  return t ? t->Deleted() : false;
}

int d4pack(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Pack() : kErrorHandle;
}

int d4memoCompress(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->MemoCompress() : kErrorHandle;
}

int d4lock(Data4 data, long recno) {
  Table* t = FindTable(data);
  return t ? t->Lock(recno) : kErrorHandle;
}

int d4lockAll(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->LockAll() : kErrorHandle;
}

int d4unlock(Data4 data) {
  Table* t = FindTable(data);
  return t ? t->Unlock() : kErrorHandle;
}

int d4bulkAppend(Data4 data, int on) {
  Table* t = FindTable(data);
  // Any nonzero on starts bulk appending; 0 ends it.
  return t ? t->BulkAppend(on != 0) : kErrorHandle;
}

// --- fields ---------------------------------------------------------------------

char f4type(Field4 field) {
  auto f = FindField(field);
  // '\0' is the type reported for an unknown field.
  return f ? f.table->Field(f.index).type : '\0';
}

std::string f4name(Field4 field) {
  auto f = FindField(field);
  return f ? f.table->Field(f.index).name : "";
}

int f4len(Field4 field) {
  auto f = FindField(field);
  return f ? f.table->Field(f.index).length : kErrorHandle;
}

int f4decimals(Field4 field) {
  auto f = FindField(field);
  return f ? f.table->Field(f.index).decimals : kErrorHandle;
}

Data4 f4data(Field4 field) {
  auto f = FindField(field);
  return f ? f.table->Handle() : 0;
}

std::string f4str(Field4 field) {
  auto f = FindField(field);
  return f ? detail::FieldStr(*f.table, f.index) : "";
}

long f4long(Field4 field) {
  auto f = FindField(field);
  // An unknown field reads as 0, the same as a field that holds 0.
  return f ? detail::FieldLong(*f.table, f.index) : 0;
}

int f4int(Field4 field) {
  auto f = FindField(field);
  if (!f) return 0;
  long v = detail::FieldLong(*f.table, f.index);
  // FieldLong's value is clamped to the int range, not cut: on a 64-bit long, 5000000000 gives
  // 2147483647.
  return static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

double f4double(Field4 field) {
  auto f = FindField(field);
  return f ? detail::FieldDouble(*f.table, f.index) : 0.0;
}

bool f4true(Field4 field) {
  auto f = FindField(field);
  return f ? detail::FieldTrue(*f.table, f.index) : false;
}

int f4assign(Field4 field, std::string_view text) {
  auto f = FindField(field);
  return f ? detail::AssignText(*f.table, f.index, text) : kErrorHandle;
}

int f4assignLong(Field4 field, long value) {
  auto f = FindField(field);
  return f ? detail::AssignLong(*f.table, f.index, value) : kErrorHandle;
}

int f4assignInt(Field4 field, int value) {
  auto f = FindField(field);
  // The int widens to long and takes the same AssignLong path as f4assignLong.
  return f ? detail::AssignLong(*f.table, f.index, value) : kErrorHandle;
}

int f4assignDouble(Field4 field, double value) {
  auto f = FindField(field);
  return f ? detail::AssignDouble(*f.table, f.index, value) : kErrorHandle;
}

int f4assignField(Field4 to, Field4 from) {
  auto t = FindField(to);
  auto f = FindField(from);
  // Both handles must resolve; they may belong to different tables.
  if (!t || !f) return kErrorHandle;
  return detail::AssignField(*t.table, t.index, *f.table, f.index);
}

std::string f4memoStr(Field4 field) {
  auto f = FindField(field);
  return f ? detail::MemoStr(*f.table, f.index) : "";
}

long f4memoLen(Field4 field) {
  auto f = FindField(field);
  // The length comes from reading the whole memo text, so this costs as much as f4memoStr.
  return f ? static_cast<long>(detail::MemoStr(*f.table, f.index).size()) : 0;
}

int f4memoAssign(Field4 field, std::string_view text) {
  auto f = FindField(field);
  return f ? detail::MemoAssign(*f.table, f.index, text) : kErrorHandle;
}

// --- dates ----------------------------------------------------------------------

long date4long(std::string_view ccyymmdd) { return detail::DayNumber(ccyymmdd); }

// Picture letters: C century, Y year, M month (more than two: the month's name), D
// day; any other character is kept. The result has the picture's length.
std::string date4format(std::string_view date, std::string_view picture) {
  // Indexed by month number minus one.
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  // Only the first 8 characters are used, padded with blanks, so every index and substr below
  // stays inside d; a 4-character input gets 4 blanks added.
  std::string d(date.substr(0, 8));
  d.resize(8, ' ');
  // A date that DayNumber rejects prints blanks for every picture letter, while other characters
  // are still copied.
  const bool blank = detail::DayNumber(d) == 0;
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    // Letters match in either case, and each run of one letter is handled as a unit whose length
    // is run.
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(picture[i])));
    std::size_t run = 1;
    while (i + run < picture.size() &&
           std::toupper(static_cast<unsigned char>(picture[i + run])) == static_cast<unsigned char>(c))
      ++run;
    std::string part;
    switch (c) {
      case 'C': part = d.substr(0, 2); break;
      // A run of four or more Y takes all four year digits; a shorter run takes only digits 2 and
      // 3.
      case 'Y': part = run >= 4 ? d.substr(0, 4) : d.substr(2, 2); break;
      case 'M':
        if (run > 2) {
          // A month run longer than two letters names the month from the digits at 4 and 5; an
          // out-of-range month or a blank date gives an empty name.
          int m = (d[4] - '0') * 10 + (d[5] - '0');
          part = blank || m < 1 || m > 12 ? "" : kMonths[m - 1];
        } else {
          part = d.substr(4, 2);
        }
        break;
      case 'D': part = d.substr(6, 2); break;
      // Any other character is copied as its whole run.
      default: part = std::string(picture.substr(i, run)); break;
    }
    // Blanking keeps the part's length, so the padding and cutting below still apply.
    if (blank && (c == 'C' || c == 'Y' || c == 'M' || c == 'D')) part.assign(part.size(), ' ');
    // Runs longer than their value are blank-filled on the left; shorter ones keep the right end.
    if (part.size() < run) {
      // A month name shorter than its run is padded on the right: MMMMMMMM with May gives May and
      // five blanks. Every other part is padded on the left with blanks.
      part = c == 'M' && run > 2 ? part + std::string(run - part.size(), ' ')
                                 : std::string(run - part.size(), c == 'C' || c == 'Y' || c == 'M' || c == 'D' ? ' ' : ' ') + part;
    } else if (part.size() > run) {
      // A month name that is too long keeps its first letters (MMM gives Sep for September); other
      // parts keep their right end (a single Y gives the year's last digit).
      part = c == 'M' && run > 2 ? part.substr(0, run) : part.substr(part.size() - run);
    }
    out += part;
    i += run;
  }
  return out;
}

}  // namespace xbase
