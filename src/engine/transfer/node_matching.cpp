/*
 * Finds, for selected source standards nodes, destination nodes that already stand in the same
 * place. The constructor reads each selected node once and indexes every live destination node of
 * the same trees by tree, parent, order and description. Run then resolves the keys in the order
 * given, and each resolution removes the destination node it takes, so earlier keys choose first.
 */
#include "engine/transfer/node_matching.h"

#include <set>
#include <utility>
#include <tuple>

#include "core/strings.h"
#include "data/standards.h"
#include "engine/transfer/table_access.h"

namespace tolvarin {
namespace {

using transfer::Number;
using transfer::Seek;

struct Node {
  std::int16_t tree = 0;
  std::int32_t node = 0, parent = 0, order = 0;
  std::string descript;
};

Node Read(const StandardRecord& r) {
  return {Narrowed<std::int16_t>(Number(r.Tree_id)).value_or(0), Number(r.Node_id), Number(r.Parent_id), Number(r.Order),
          Trim(xbase::f4memoStr(r.Descript))};
}

// What places a node among its siblings: tree, parent, order and description.
using Place = std::tuple<std::int16_t, std::int32_t, std::int32_t, std::string>;

class Matcher {
 public:
  Matcher(const StandardRecord& src, const StandardRecord& dest, const std::vector<std::string>& keys,
          std::function<bool(const std::string&)> keepsNumber)
      : keepsNumber_(std::move(keepsNumber)) {
    std::set<std::int16_t> trees;
    for (const std::string& key : keys) {
      if (!Seek(src.Data, src.StandardIDTag, key) || xbase::d4deleted(src.Data)) continue;
      const Node node = Read(src);
      selected_[key] = node;
      trees.insert(node.tree);
    }
    // With no destination table or no readable selected node nothing is indexed, and every key
    // resolves to 0.
    if (dest.Data == 0 || trees.empty()) return;
    xbase::d4tagSelect(dest.Data, 0);
    for (int rc = xbase::d4top(dest.Data); rc == xbase::kSuccess; rc = xbase::d4skip(dest.Data, 1)) {
      if (xbase::d4deleted(dest.Data)) continue;
      const Node node = Read(dest);
      if (trees.count(node.tree)) there_[{node.tree, node.parent, node.order, node.descript}].insert(node.node);
    }
  }

  std::map<std::string, std::string> Run(const std::vector<std::string>& keys) {
    std::map<std::string, std::string> matched;
    for (const std::string& key : keys) {
      const std::int32_t node = Resolve(key);
      // A matched key maps to the destination node in the source node's tree.
      if (node > 0) matched[key] = StandardKeyString(selected_.at(key).tree, node);
    }
    return matched;
  }

 private:
  // The destination node the source node is, 0 for none; the parent is resolved first.
  std::int32_t Resolve(const std::string& key) {
    const auto known = resolved_.find(key);
    if (known != resolved_.end()) return known->second;
    // Set before recursing, so a node reached again through its own ancestors finds 0 and fails
    // instead of looping.
    resolved_[key] = 0;  // a loop of parents matches nothing
    const auto found = selected_.find(key);
    if (found == selected_.end()) return 0;
    const Node& node = found->second;
    std::int32_t parent = node.parent;
    const std::string parentKey = StandardKeyString(node.tree, node.parent);
    // A parent that is selected and does not keep its number must match first, and its destination
    // number becomes the parent to look under; otherwise the source parent number is used as it
    // stands.
    if (node.parent != 0 && selected_.count(parentKey) && !(keepsNumber_ && keepsNumber_(parentKey))) {
      parent = Resolve(parentKey);
      if (parent == 0) return 0;
    }
    const auto candidates = there_.find({node.tree, parent, node.order, node.descript});
    if (candidates == there_.end() || candidates->second.empty()) return 0;
    std::set<std::int32_t>& free = candidates->second;
    const auto same = free.find(node.node);
    // The same number is preferred, otherwise the lowest free one: with free {7, 9} node 7 takes
    // 7, and with {9, 15} it takes 9. Erasing it keeps any other node from matching it.
    const std::int32_t match = same != free.end() ? *same : *free.begin();
    free.erase(match);
    return resolved_[key] = match;
  }

  std::function<bool(const std::string&)> keepsNumber_;
  std::map<std::string, Node> selected_;
  std::map<Place, std::set<std::int32_t>> there_;  // destination nodes not matched yet
  std::map<std::string, std::int32_t> resolved_;
};

}  // namespace

std::map<std::string, std::string> MatchNodesAlreadyThere(const StandardRecord& src, const StandardRecord& dest,
                                                          const std::vector<std::string>& keys,
                                                          const std::function<bool(const std::string&)>& keepsNumber) {
  Matcher matcher(src, dest, keys, keepsNumber);
  return matcher.Run(keys);
}

}  // namespace tolvarin
