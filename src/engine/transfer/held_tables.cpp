/*
 * Locks a set's tables whole and keeps a process-wide list of the tables a HeldWhole holds, so
 * HeldWholeNow can answer for any table. The HeldWhole constructor locks each open table, switches
 * course tables to bulk append, and records those it locked; Release, which the destructor also
 * runs, drops them from the list and unlocks them. HoldForReading locks without recording, so
 * HeldWholeNow stays false for its tables.
 */
#include "engine/transfer/held_tables.h"

#include <algorithm>

namespace tolvarin {
namespace {

std::vector<xbase::Data4>& Holding() {
  static std::vector<xbase::Data4> tables;
  return tables;
}

// Every table of a set but the users.
std::vector<xbase::Data4> CourseTables(const DatabaseSet& set) {
  return {set.Exams.Data,          set.ExamQues.Data,       set.Sessions.Data,     set.SesQuests.Data,
          set.SesResults.Data,     set.Templates.Data,      set.Classes.Data,      set.Students.Data,
          set.Attributes.Data,     set.CharAttributes.Data, set.EnumAttributes.Data, set.EnumValues.Data,
          set.MemoAttributes.Data, set.PrintOpt.Data,       set.Quests.Data,       set.QuesType.Data,
          set.Descript.Data,       set.Standard.Data,       set.StanQues.Data};
}

}  // namespace

HeldWhole::HeldWhole(const DatabaseSet& set, bool withUsers) {
  if (withUsers && set.Users.Data != 0 && xbase::d4lockAll(set.Users.Data) == 0) held_.push_back(set.Users.Data);
  for (const xbase::Data4 data : CourseTables(set)) {
    // A closed table (0) or one whose lock fails is skipped, so Release never unlocks it.
    if (data == 0 || xbase::d4lockAll(data) != 0) continue;
    held_.push_back(data);
    xbase::d4bulkAppend(data, 1);  // without it the rows keep their tags up to date one by one
  }
  for (const xbase::Data4 data : held_) Holding().push_back(data);
}

HeldWhole::~HeldWhole() { Release(); }

int HeldWhole::Release(std::string* failedTable) {
  int first = 0;
  for (const xbase::Data4 data : held_) {
    std::erase(Holding(), data);
    const int code = xbase::d4unlock(data);
    // Later unlock failures still unlock their tables but do not replace the first code or file
    // name.
    if (first == 0 && code != 0) {
      first = code;
      if (failedTable) *failedTable = xbase::d4fileName(data);
    }
  }
  // Emptied so that the destructor after an explicit Release unlocks nothing again and returns 0.
  held_.clear();
  return first;
}

void HoldForReading(const DatabaseSet& set) {
  if (set.Users.Data != 0) xbase::d4lockAll(set.Users.Data);
  for (const xbase::Data4 data : CourseTables(set))
    if (data != 0) xbase::d4lockAll(data);
}

bool HeldWholeNow(xbase::Data4 data) {
  return std::find(Holding().begin(), Holding().end(), data) != Holding().end();
}

}  // namespace tolvarin
