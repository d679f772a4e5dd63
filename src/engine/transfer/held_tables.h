#pragma once
// Tables that belong to one run until it is done with them (a new backup folder's,
// the work copies of a restore or an import): each is locked whole for the copy and
// takes its rows in bulk, its tags rebuilt once at the end instead of row by row. A
// run killed in between leaves them marked for a reindex; nobody else reads them
// before the run checks them. While held, seeks see the tags as they were before
// the copy: the copy looks up only rows that were there before it (the rows it
// writes it tracks itself).
#include <string>
#include <vector>

#include "engine/transfer/database_sets.h"
#include "platform/xbase/xbase.h"

namespace tolvarin {

class HeldWhole {
 public:
  // Holds every table of the set but the users; with users, that table too, locked
  // whole but with its tags kept row by row (the copy looks its rows up).
  HeldWhole(const DatabaseSet& set, bool withUsers);
  ~HeldWhole();
  HeldWhole(const HeldWhole&) = delete;
  HeldWhole& operator=(const HeldWhole&) = delete;
  // Rebuilds the tags and lets the tables go: the first failure's engine code, 0
  // when none; failedTable then names that table's file.
  int Release(std::string* failedTable = nullptr);

 private:
  std::vector<xbase::Data4> held_;
};

// Locks every table of the set whole for reading, for a set nobody else may write
// (the run's own staged copy of a backup): a record read stays read from one seek to
// the next instead of being read again. Closing the set lets them go.
void HoldForReading(const DatabaseSet& set);

// Whether a HeldWhole holds the table now: a row written over keeps its record lock
// until the next record is locked instead of unlocking the table (which would end
// the bulk copy).
bool HeldWholeNow(xbase::Data4 data);

}  // namespace tolvarin
