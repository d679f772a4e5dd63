#include "platform/xbase/tag_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <string_view>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/table.h"

namespace xbase::detail {

std::string TagCheck::Line() const {
  char sum[16];
  std::snprintf(sum, sizeof sum, "%08X", recsum);
  auto tf = [](bool b) { return b ? "T" : "F"; };
  std::string s = "TAG " + name + " key=" + key + " for=" + filter + " unique=" + tf(unique) +
                  " descending=" + tf(descending) + " keys=" + std::to_string(keys) + " ordered=" + tf(ordered) +
                  " recsum=" + sum + " seekfail=" + std::to_string(seekfail) + " expect=" + std::to_string(expect) +
                  " missing=" + std::to_string(missing) + " stale=" + std::to_string(stale) +
                  " dupentries=" + std::to_string(dupentries) + " recorder=" + tf(recorder) +
                  " keytype=" + std::string(1, keytype) + " keylen=" + std::to_string(keylen);
  return s;
}

std::vector<std::string> TagCheck::Problems() const {
  std::vector<std::string> p;
  const std::string tag = "tag " + name + " ";
  if (damaged) p.push_back(tag + "is damaged");
  if (unusable) p.push_back(tag + "has a key expression that cannot be evaluated");
  if (!ordered) p.push_back(tag + "is out of order");
  if (!recorder) p.push_back(tag + "has equal keys out of record order");
  if (seekfail) p.push_back(tag + "seek failures " + std::to_string(seekfail));
  if (missing) p.push_back(tag + "missing entries " + std::to_string(missing));
  if (stale) p.push_back(tag + "stale entries " + std::to_string(stale));
  if (dupentries) p.push_back(tag + "duplicate entries " + std::to_string(dupentries));
  if (!damaged && !unusable && keys != expect)
    p.push_back(tag + "holds " + std::to_string(keys) + " entries, expected " + std::to_string(expect));
  return p;
}

std::vector<TagCheck> CheckTags(Data4 data, bool seekEveryKey) {
  std::vector<TagCheck> out;
  Table* table = Registry::Get().FindTable(data);
  if (!table || !table->Index()) return out;
  auto* index = dynamic_cast<CdxIndex*>(table->Index());
  if (!index) return out;
  const long count = table->RecCount();
  // Every record, read in long stretches rather than one system call each.
  std::vector<std::string> records(static_cast<size_t>(count) + 1);
  table->ReadRecords(count, [&](long recno, std::string& record) { records[static_cast<size_t>(recno)].swap(record); });

  for (int t = 0; t < index->TagCount(); ++t) {
    const TagDescription& d = index->Tag(t);
    TagCheck c;
    c.name = d.name;
    c.key = d.expression;
    c.filter = d.filter;
    c.unique = d.unique != kUniqueNone;
    c.descending = d.descending;
    c.keytype = d.keyType;
    c.keylen = d.keyLength;
    const size_t kl = static_cast<size_t>(d.keyLength);

    // The entries' keys back to back, each seen through a view once the walk is done.
    std::string keyBytes;
    std::vector<std::pair<std::string_view, long>> entries;
    std::vector<size_t> keyEnds;
    int rc = index->Walk(t, [&](std::string_view key, long recno) {
      keyBytes.append(key);
      keyEnds.push_back(keyBytes.size());
      entries.emplace_back(std::string_view(), recno);
    });
    if (rc != kSuccess) {
      c.damaged = true;
      out.push_back(c);
      continue;
    }
    for (size_t i = 0, from = 0; i < entries.size(); from = keyEnds[i++])
      entries[i].first = std::string_view(keyBytes).substr(from, keyEnds[i] - from);
    if (d.descending) std::reverse(entries.begin(), entries.end());
    c.keys = static_cast<long>(entries.size());
    // Entries per record number (those outside the table counted apart): a record
    // named twice is a duplicate entry, one named never is missing.
    std::vector<unsigned char> named(static_cast<size_t>(count) + 1, 0);
    std::unordered_map<long, int> namedOutside;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& [key, recno] = entries[i];
      c.recsum = c.recsum * 1000003u + static_cast<unsigned>(recno);
      if (i > 0) {
        int cmp = std::memcmp(entries[i - 1].first.data(), key.data(), kl);
        if (d.descending ? cmp < 0 : cmp > 0) c.ordered = false;
        if (cmp == 0 && entries[i - 1].second > recno) c.recorder = false;
      }
      const bool inside = recno >= 1 && recno <= count;
      const int times = inside ? (named[static_cast<size_t>(recno)] < 2 ? ++named[static_cast<size_t>(recno)] : 3)
                               : ++namedOutside[recno];
      if (times == 2) ++c.dupentries;
    }
    if (!index->Usable(t)) {
      c.unusable = true;
      c.expect = c.keys;
      out.push_back(c);
      continue;
    }
    // Each record's key, once ("" and not wanted when its filter leaves it out).
    std::vector<std::string> recordKeys(static_cast<size_t>(count) + 1);
    std::vector<unsigned char> wanted(static_cast<size_t>(count) + 1, 0);
    for (long r = 1; r <= count; ++r) {
      const std::string& rec = records[static_cast<size_t>(r)];
      if (!index->Wanted(t, rec, r)) continue;
      wanted[static_cast<size_t>(r)] = 1;
      recordKeys[static_cast<size_t>(r)] = index->KeyOf(t, rec);
    }
    // Entries against the records they name. The entries that name their record with
    // its key stand in (key, record) order already; the records without one are sorted
    // apart and merged in, so that all of them stand in that order without a whole sort.
    if (d.descending) std::reverse(entries.begin(), entries.end());  // back to stored order
    std::vector<std::pair<std::string_view, long>> byEntry, unmatched;
    std::vector<unsigned char> matched(static_cast<size_t>(count) + 1, 0);
    byEntry.reserve(entries.size());
    for (const auto& [key, recno] : entries) {
      const size_t r = static_cast<size_t>(recno);
      if (recno < 1 || recno > count || !wanted[r] || recordKeys[r] != key) {
        ++c.stale;
      } else if (!matched[r]) {
        matched[r] = 1;
        byEntry.emplace_back(recordKeys[r], recno);
      }
    }
    // Records against the tag: every wanted record's key is found by a seek (each
    // distinct key sought once), and is in the tag.
    for (long r = 1; r <= count; ++r) {
      if (!wanted[static_cast<size_t>(r)]) continue;
      if (!matched[static_cast<size_t>(r)]) unmatched.emplace_back(recordKeys[static_cast<size_t>(r)], r);
      if (!c.unique) {
        ++c.expect;
        if (named[static_cast<size_t>(r)] == 0) ++c.missing;
      }
    }
    std::sort(unmatched.begin(), unmatched.end());
    std::vector<std::pair<std::string_view, long>> byKey(byEntry.size() + unmatched.size());
    std::merge(byEntry.begin(), byEntry.end(), unmatched.begin(), unmatched.end(), byKey.begin());
    // A seek finds a key exactly when the tag holds it, once the branches are known to
    // lead each seek where the chain order says and every entry is visible (names a
    // record inside the table): then the sorted entries answer each seek in step.
    const bool keysWhole = std::all_of(byKey.begin(), byKey.end(), [&](const auto& k) { return k.first.size() == kl; });
    const bool allInside = std::all_of(entries.begin(), entries.end(),
                                       [&](const auto& e) { return e.second >= 1 && e.second <= count; });
    const bool inStep = !seekEveryKey && keysWhole && allInside && (byKey.empty() || index->BranchesLead(t));
    std::vector<std::string_view> present;
    if (c.unique && !inStep) {
      present.reserve(entries.size());
      for (const auto& [key, recno] : entries) present.emplace_back(key);
      std::sort(present.begin(), present.end());
    }
    size_t stored = 0;
    for (size_t i = 0; i < byKey.size();) {
      size_t next = i + 1;
      while (next < byKey.size() && byKey[next].first == byKey[i].first) ++next;
      bool held;
      if (inStep) {
        while (stored < entries.size() && entries[stored].first < byKey[i].first) ++stored;
        held = stored < entries.size() && entries[stored].first == byKey[i].first;
        if (!held) c.seekfail += static_cast<long>(next - i);
      } else {
        const std::string key(byKey[i].first);
        if (index->SeekEncoded(t, key).code != kSuccess) c.seekfail += static_cast<long>(next - i);
        held = c.unique && std::binary_search(present.begin(), present.end(), byKey[i].first);
      }
      if (c.unique) {
        ++c.expect;
        if (!held) ++c.missing;
      }
      i = next;
    }
    out.push_back(c);
  }
  std::sort(out.begin(), out.end(), [](const TagCheck& a, const TagCheck& b) { return a.name < b.name; });
  return out;
}

}  // namespace xbase::detail
