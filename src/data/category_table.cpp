/*
 * Opens a chain of four linked tables (units, chapters, topics and subtopics), each level owning
 * the next and knowing the one above, and copies one level's rows into the standards table as
 * nodes of tree 1. Each level turns its ids into node numbers by adding its base, from 1000 for
 * units to 4000 for subtopics. A node's parent is the level above's mapping of the row's parent
 * id. A description that begins with an outline label gives the node its order; the labelling
 * style is detected each time a table is opened, and unlabelled rows are ordered from 800 upward,
 * counted per parent.
 */
#include "data/category_table.h"

#include <array>

#include "core/paths.h"
#include "core/strings.h"
#include "core/text_cipher.h"
#include "data/codebase.h"
#include "data/open_table.h"
#include "data/record_ops.h"
#include "data/standards.h"
#include "data/table_catalogue.h"
#include "data/table_registry.h"

namespace tolvarin {
namespace {

constexpr std::int32_t kUnitRootParent = 1;  // a unit's node hangs under node 1 of tree 1
// Tree id written into every node this table copies; the units' nodes also hang under node 1 of
// this same tree.
constexpr std::int32_t kStandardsTree = 1;
// An unlabelled row gets this plus its running count under its parent as its order, so the first
// one gets 801.
constexpr std::int32_t kUnnumberedOrderBase = 800;

// Rows with either of these ids are left out of the copy.
bool SkippedIdentifier(std::int32_t id) { return id == 999 || id == 998; }

}  // namespace

// The child chain is released before this level's table closes, so the lower levels close first.
CategoryTable::~CategoryTable() {
  child_.reset();
  CloseTable(data_);
}

// Init may be called again on an open table: the old table is closed first and the unlabelled
// counts start over. A level without a parent field (units) keeps zero handles for it.
void CategoryTable::Init(const std::string& folder, CategoryTable* parent, const LevelNames& level) {
  CloseTable(data_);
  data_ = OpenTable(JoinPath(folder, level.file), 0, false, false);
  tableName_ = level.name;
  parent_ = parent;
  base_ = level.base;
  idField_ = xbase::d4field(data_, level.idField);
  idTag_ = xbase::d4tag(data_, level.idField);
  parentField_ = level.parentField ? xbase::d4field(data_, level.parentField) : 0;
  parentTag_ = level.parentField ? xbase::d4tag(data_, level.parentField) : 0;
  descriptionField_ = xbase::d4field(data_, "descript");
  descriptionTag_ = xbase::d4tag(data_, "descript");
  unnumberedCounts_.clear();
  DetectNumberingStyle();
}

void CategoryTable::InitAsUnitsTable(const std::string& folder) {
  // Units sit at the top, with no parent and no parent field; opening them opens the three levels
  // below in turn.
  Init(folder, nullptr, {"units.dbf", "units", 1000, "unit_id", nullptr});
  child_ = std::make_unique<CategoryTable>();
  child_->InitAsChaptersTable(folder, this);
}

void CategoryTable::InitAsChaptersTable(const std::string& folder, CategoryTable* parent) {
  Init(folder, parent, {"chapters.dbf", "chapters", 2000, "chapter_id", "unit_id"});
  child_ = std::make_unique<CategoryTable>();
  child_->InitAsTopicsTable(folder, this);
}

void CategoryTable::InitAsTopicsTable(const std::string& folder, CategoryTable* parent) {
  Init(folder, parent, {"topics.dbf", "topics", 3000, "topic_id", "chapter_id"});
  child_ = std::make_unique<CategoryTable>();
  child_->InitAsSubTopicTable(folder, this);
}

void CategoryTable::InitAsSubTopicTable(const std::string& folder, CategoryTable* parent) {
  Init(folder, parent, {"subtopic.dbf", "subtopic", 4000, "subtopicid", "topic_id"});
  // The lowest level has no child, and CopyToStandardTree uses that to recognise subtopics.
  child_.reset();
}

// Example: chapter id 5, with the chapters base of 2000, becomes node 2005.
std::int32_t CategoryTable::GetMapping(std::int32_t id) const { return id + base_; }

void CategoryTable::DetectNumberingStyle() {
  static constexpr std::array<std::array<const char*, 3>, 3> kStyles{{
      {"1", "2", "3"},
      {"A", "B", "C"},
      {"I", "II", "III"},
  }};
  // One flag per label of each style: found[1][2] is set once a labelled description begins with
  // C.
  std::array<std::array<bool, 3>, 3> found{};
  numberingStyle_ = ' ';
  if (data_ == 0) return;

  // Rows are read in description order, and only those with '.' or ')' in their first six
  // characters count. A style is chosen as soon as all three of its first labels have been seen:
  // rows "A. Cells", "B) Tissue" and "C. Organs" give 'A'. With no full set the style stays a
  // blank.
  xbase::d4tagSelect(data_, descriptionTag_);
  int code = xbase::d4top(data_);
  while (code == xbase::kSuccess) {
    const std::string head = Trim(tolvarin::f4str(descriptionField_)).substr(0, 6);
    if (head.find_first_of(").") != std::string::npos) {
      for (std::size_t s = 0; s < kStyles.size(); ++s) {
        for (std::size_t l = 0; l < 3; ++l) {
          if (head.starts_with(kStyles[s][l])) found[s][l] = true;
        }
      }
      for (std::size_t s = 0; s < kStyles.size(); ++s) {
        if (found[s][0] && found[s][1] && found[s][2]) {
          // The style is stored as the first character of its first label: '1', 'A' or 'I'.
          numberingStyle_ = kStyles[s][0][0];
          return;
        }
      }
    }
    code = xbase::d4skip(data_, 1);
  }
}

std::string CategoryTable::GetTrimmedDescription(std::int32_t& sortOrder) { return TrimDescription(sortOrder, true); }

// The label ends at the first '.' in the first six characters, else at ')', else at a space, and
// its text is parsed in the detected style. A positive result becomes the order and the label is
// cut off. Otherwise the whole text is kept and the order counts unlabelled rows per parent key,
// so the second such row under one parent gets 802.
std::string CategoryTable::TrimDescription(std::int32_t& sortOrder, bool countUnnumbered) {
  const std::string text = Trim(tolvarin::f4str(descriptionField_));
  const std::string head = text.substr(0, 6);
  std::size_t labelEnd = head.find('.');
  if (labelEnd == std::string::npos) labelEnd = head.find(')');
  if (labelEnd == std::string::npos) labelEnd = head.find(' ');

  sortOrder = 0;
  if (labelEnd != std::string::npos) {
    sortOrder = ParseOutlineNumber(std::string(1, numberingStyle_), text.substr(0, labelEnd));
  }
  if (sortOrder > 0) return Trim(text.substr(labelEnd + 1));

  // Units have no parent field, so they all share one counter under a fixed key.
  const std::string parentKey = parentField_ != 0 ? tolvarin::f4str(parentField_) : std::string("0000000");
  std::int32_t& count = unnumberedCounts_[parentKey];
  // A call with countUnnumbered false reads the count without advancing it, so the parent lookup
  // in CopyToStandardTree does not shift the parent's own orders.
  if (countUnnumbered) ++count;
  sortOrder = kUnnumberedOrderBase + count;
  return text;
}

void CategoryTable::CopyToStandard() { CopyToStandardTree(Catalogue().Standard); }

bool CategoryTable::CopyToStandardTree(const StandardRecord& nodes) {
  // When either table is closed there is nothing to copy, and this counts as success.
  if (data_ == 0 || nodes.Data == 0) return true;
  bool written = true;
  xbase::d4tagSelect(data_, idTag_);
  // The walk follows this level's own moves only: a parent lookup that finds
  // nothing must not end the copy early.
  int code = Engine().LastEngineCode = xbase::d4top(data_);
  while (code == xbase::kSuccess) {
    // An id outside the 32-bit range is read as 0.
    const auto id = Narrowed<std::int32_t>(xbase::f4long(idField_)).value_or(0);
    if (!SkippedIdentifier(id)) {
      const std::int32_t nodeID = GetMapping(id);
      std::int32_t order = 0;
      const std::string description = GetTrimmedDescription(order);
      bool copy = true;

      // A subtopic that only repeats its topic adds nothing to the tree.
      if (!child_ && parent_ != nullptr && parent_->data_ != 0) {
        // The parent row is found by this row's parent field text. When it is found, its trimmed
        // description is compared with this one without regard to case.
        if (SeekTag(parent_->data_, parent_->idTag_, tolvarin::f4str(parentField_))) {
          std::int32_t parentOrder = 0;
          if (EqualsNoCase(parent_->TrimDescription(parentOrder, false), description)) copy = false;
        }
      }
      // A row described as major exams, in any case, is never copied.
      if (copy && EqualsNoCase(description, "major exams")) copy = false;
      // A node the table holds already (an earlier copy) is not written twice, also
      // where the table's key was not made to refuse it.
      if (copy && HoldsNode(nodes, kStandardsTree, nodeID)) copy = false;

      if (copy) {
        // Example: a chapter whose unit_id is 3 gets parent node 1003, while a unit gets node 1.
        const std::int32_t parentNode =
            parent_ != nullptr ? parent_->GetMapping(Narrowed<std::int32_t>(xbase::f4long(parentField_)).value_or(0))
                               : kUnitRootParent;
        AppendBlank(nodes.Data);
        xbase::f4assignLong(nodes.Tree_id, kStandardsTree);
        xbase::f4assignLong(nodes.Node_id, nodeID);
        xbase::f4assignLong(nodes.Parent_id, parentNode);
        xbase::f4assignLong(nodes.Order, order);
        tolvarin::f4assign(nodes.Descript, description);
        Engine().LastEngineCode = xbase::d4append(nodes.Data);
        // One failed append makes the result false, but the walk goes on and copies the remaining
        // rows.
        written = written && Engine().LastEngineCode == xbase::kSuccess;
      }
    }
    code = Engine().LastEngineCode = xbase::d4skip(data_, 1);
  }
  return written;
}

}  // namespace tolvarin
