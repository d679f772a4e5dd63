#include "engine/transfer/earlier_copies.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/strings.h"
#include "data/codebase.h"
#include "data/key_text.h"
#include "data/table_records.h"
#include "engine/transfer/activity_remap.h"
#include "engine/transfer/database_sets.h"
#include "engine/transfer/id_mapping.h"
#include "engine/transfer/row_copy.h"
#include "engine/transfer/table_access.h"

namespace tolvarin {
namespace {

using transfer::Number;
using transfer::Seek;
using transfer::SeekLive;

constexpr std::int32_t kPublisherPictures = 20000;  // below it, the publisher's pictures keep their numbers

bool FieldOf(xbase::Field4 field, xbase::Data4 data) { return field != 0 && xbase::f4data(field) == data; }

// The destination fields a row's copy takes as the package wrote them: all but the
// identifier, the references, the pictures, a question's series and an activity's
// name and text. With each, the source field of the same name.
struct PlainField {
  xbase::Field4 dest = 0, src = 0;
};

// The picture fields of a table, destination and source side by side.
std::vector<PlainField> PictureFields(const TableMapping& m) {
  const DatabaseSet& src = Src();
  const DatabaseSet& dest = Dest();
  std::vector<PlainField> fields;
  if (m.TableNo == kQuestsTable) {
    const int answers = std::min<int>(src.Quests.AnswerCount, dest.Quests.AnswerCount);
    for (int k = 1; k <= answers; ++k) fields.push_back({dest.Quests.AnswerPctField(k), src.Quests.AnswerPctField(k)});
  } else if (m.TableNo == kDescriptTable) {
    fields.push_back({dest.Descript.Image_id, src.Descript.Image_id});
  }
  return fields;
}

// The series field a question's copy writes (SeriesIDOf), 0 for the other tables.
PlainField SeriesField(const TableMapping& m) {
  if (m.TableNo != kQuestsTable) return {};
  return {xbase::d4field(m.Dest.Data, "sourceID"), xbase::d4field(m.Src.Data, "sourceID")};
}

std::vector<PlainField> PlainFields(const TableMapping& m) {
  std::vector<PlainField> fields;
  const TemplatesRecord& templates = Dest().Templates;
  const std::vector<PlainField> pictures = PictureFields(m);
  const xbase::Field4 series = SeriesField(m).dest;
  for (int j = 1; j <= xbase::d4numFields(m.Dest.Data); ++j) {
    const xbase::Field4 d = xbase::d4fieldJ(m.Dest.Data, j);
    if (d == m.Dest.KeyField || (series != 0 && d == series)) continue;
    if (m.TableNo == kTemplatesTable && (d == templates.Name || d == templates.Blob)) continue;
    if (std::any_of(pictures.begin(), pictures.end(), [&](const PlainField& p) { return p.dest == d; })) continue;
    bool reference = false;
    for (const TableReference& r : m.References) reference = reference || r.DestField == d;
    if (reference) continue;
    const xbase::Field4 s = xbase::d4field(m.Src.Data, xbase::f4name(d));
    if (s != 0) fields.push_back({d, s});
  }
  return fields;
}

std::string Signature(const std::vector<PlainField>& fields, bool source) {
  std::string text;
  for (const PlainField& f : fields) {
    text += Trim(xbase::f4memoStr(source ? f.src : f.dest));
    text += '\x1f';
  }
  return text;
}

struct TableIndex {
  std::vector<PlainField> fields;
  std::multimap<std::string, std::int32_t> live;  // signature to identifier
};

struct EarlierCopies {
  std::map<std::int32_t, TableIndex> tables;
  std::optional<ActivityReplacements> activities;
};

EarlierCopies& State() {
  static EarlierCopies state;
  return state;
}

TableIndex& IndexOf(const TableMapping& m) {
  auto found = State().tables.find(m.TableNo);
  if (found != State().tables.end()) return found->second;
  TableIndex& index = State().tables[m.TableNo];
  index.fields = PlainFields(m);
  xbase::d4tagSelect(m.Dest.Data, 0);
  for (int rc = xbase::d4top(m.Dest.Data); rc == xbase::kSuccess; rc = xbase::d4skip(m.Dest.Data, 1))
    if (!xbase::d4deleted(m.Dest.Data))
      index.live.emplace(Signature(index.fields, false), Number(m.Dest.KeyField));
  return index;
}

// A destination picture is the package's: none on both sides, a publisher's picture
// of the same number, or a file of the same bytes.
bool SamePicture(std::int32_t ours, std::int32_t theirs) {
  if (ours <= 0 || theirs <= 0) return ours <= 0 && theirs <= 0;
  if (ours < kPublisherPictures && Settings().OfficeMode != 1) return ours == theirs;
  return SamePictureThere(ours, theirs);
}

// The destination row (current) takes the source row's (current) references,
// pictures, series, name and text as the copy writes them. A reference to a row the
// transfer does not bring may have been written as none.
bool LeadsAlike(const TableMapping& m) {
  for (const TableReference& r : m.References) {
    if (!FieldOf(r.SrcField, m.Src.Data) || !FieldOf(r.DestField, m.Dest.Data)) continue;
    const std::int32_t named = Number(r.SrcField);
    const std::int32_t mapped = LookupReferenceID(r.RefTableNo, named);
    const std::int32_t there = Number(r.DestField);
    if (mapped > 0 ? there != mapped : (there != named && there != 0)) return false;
  }
  for (const PlainField& p : PictureFields(m))
    if (!SamePicture(Number(p.src), Number(p.dest))) return false;
  if (const PlainField series = SeriesField(m); series.dest != 0 && series.src != 0) {
    TableRef ref = m.Src;
    if (Trim(xbase::f4str(series.dest)) != Trim(SeriesIDOf(ref, series.src, -1))) return false;
  }
  if (m.TableNo != kTemplatesTable) return true;
  const TemplatesRecord& s = Src().Templates;
  const TemplatesRecord& d = Dest().Templates;
  if (Trim(f4str(d.Name)) != Trim(ArrivingActivityName(Trim(f4str(s.Name))))) return false;
  if (!State().activities) State().activities = CurrentActivityReplacements();
  return f4memoStr(d.Blob) == RemapActivityText(f4memoStr(s.Blob), *State().activities);
}

}  // namespace

void ForgetEarlierCopies() { State() = EarlierCopies{}; }

std::int32_t EarlierCopyOf(const TableMapping& m, std::int32_t oldID, const std::unordered_set<std::int32_t>& taken) {
  if (m.Src.Data == 0 || m.Dest.Data == 0 || m.Dest.KeyTag == 0 || m.Dest.KeyField == 0) return 0;
  TableIndex& index = IndexOf(m);
  if (!Seek(m.Src.Data, m.Src.KeyTag, FormatID(oldID))) return 0;
  const auto [first, last] = index.live.equal_range(Signature(index.fields, true));
  for (auto it = first; it != last; ++it) {
    const std::int32_t id = it->second;
    // Its own number is the row it would write over: equal, it is that row.
    if ((id != m.IDMap.Get(oldID) && taken.count(id)) || !Seek(m.Dest.Data, m.Dest.KeyTag, FormatID(id))) continue;
    if (LeadsAlike(m)) return id;
  }
  return 0;
}

bool HoldsAsCopied(const TableMapping& m, std::int32_t oldID, std::int32_t destID) {
  if (m.Src.Data == 0 || m.Dest.Data == 0 || m.Dest.KeyTag == 0 || m.Dest.KeyField == 0) return false;
  const std::vector<PlainField> fields = PlainFields(m);
  return Seek(m.Src.Data, m.Src.KeyTag, FormatID(oldID)) && SeekLive(m.Dest.Data, m.Dest.KeyTag, FormatID(destID)) &&
         Signature(fields, true) == Signature(fields, false) && LeadsAlike(m);
}

}  // namespace tolvarin
