// One walk of a tag's whole tree that tells whether its branch pages lead every
// seek where the leaf chain says it should.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/xbase/cdx_index.h"

namespace xbase::detail {

// A descent picks the first branch entry not below the key sought. When every branch
// entry holds its child's last key exactly and the leaves met depth first are the
// leaf chain in its order, that child holds the first entry not below the key, so a
// seek lands on it. Anything else (an empty page, a stale or wrong branch key, a
// child out of place, a loop) answers false: the branches may still work, and the
// caller seeks each key to find out.
bool CdxIndex::BranchesLead(int tagIndex) {
  TagState& tag = tags_[static_cast<size_t>(tagIndex)];
  const size_t kl = static_cast<size_t>(tag.desc.keyLength);
  try {
    IndexLock guard(*this);
    Sync();
    std::uint32_t lastLeaf = kNone;
    std::vector<std::uint32_t> seen;
    // The last key of the subtree under offset, or nothing when it does not hold.
    auto last = [&](auto& self, std::uint32_t offset, int depth) -> std::optional<std::string_view> {
      if (depth >= kMaxDepth) return std::nullopt;
      if (std::find(seen.begin(), seen.end(), offset) != seen.end()) return std::nullopt;
      CdxNode& n = Load(tag, offset);
      if (n.Count() == 0) return std::nullopt;
      if (n.Leaf()) {
        if (n.left != lastLeaf) return std::nullopt;
        if (lastLeaf != kNone && Load(tag, lastLeaf).right != offset) return std::nullopt;
        lastLeaf = offset;
        return n.Key(n.Count() - 1, static_cast<int>(kl));
      }
      if (n.children.size() != static_cast<size_t>(n.Count())) return std::nullopt;
      seen.push_back(offset);
      for (int i = 0; i < n.Count(); ++i) {
        const std::string_view key = n.Key(i, static_cast<int>(kl));
        if (i > 0 && std::memcmp(n.Key(i - 1, static_cast<int>(kl)).data(), key.data(), kl) > 0)
          return std::nullopt;
        const std::optional<std::string_view> below = self(self, n.children[static_cast<size_t>(i)], depth + 1);
        if (!below || std::memcmp(below->data(), key.data(), kl) != 0) return std::nullopt;
      }
      seen.pop_back();
      return n.Key(n.Count() - 1, static_cast<int>(kl));
    };
    if (!last(last, tag.root, 0)) return false;
    return lastLeaf != kNone && Load(tag, lastLeaf).right == kNone;
  } catch (...) {
    // A damaged page or a lock not had: the seeks will tell.
  }
  return false;
}

}  // namespace xbase::detail
