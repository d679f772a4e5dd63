/*
 * Checks MatchNodesAlreadyThere, which pairs backup nodes with course nodes already in the course.
 * Each case fills two standards folders from node lists and passes the selected keys plus a
 * predicate for publisher nodes that keep their number. It then compares the returned map of
 * backup key to course key. Judging by the cases, a node matches only when its parent, order and
 * text agree with one already matched. An empty map means nothing matched.
 */
#include "engine/transfer/node_matching.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/standards.h"
#include "data/standards_folder_fixture.h"

namespace tolvarin {
namespace {

using testing_support::Node;
using testing_support::StandardsFolder;

// Builds the key of a node in tree 1; the long is narrowed to 32 bits first.
std::string Key(long node) { return StandardKeyString(1, static_cast<std::int32_t>(node)); }

// The backup's teacher nodes: 20001 under the publisher's node 7, 20002 under 20001.
const std::vector<Node> kBackup = {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 1, "My unit"}, {1, 20002, 20001, 1, "My lesson"}};

TEST(MatchNodesAlreadyThere, FindsTheNodesARestoreCopiedBeforeByTheirPlaceInTheTree) {
  // The last three fields have defaults, so most cases give only a name, the course nodes and the
  // expected map.
  const struct {
    const char* name;
    std::vector<Node> course;
    std::map<std::string, std::string> expected;
    std::vector<Node> backup = kBackup;
    std::vector<std::string> keys = {Key(20002), Key(20001)};  // child first, as the selection lists them
    bool publisherKept = false;  // nodes below 20000 keep their number
  } cases[] = {
      {"under the same numbers", kBackup, {{Key(20001), Key(20001)}, {Key(20002), Key(20002)}}},
      {"under other numbers, beside another node of the first number",
       {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 2, "Someone else's"}, {1, 20031, 7, 1, "My unit"},
        {1, 20032, 20031, 1, "My lesson"}},
       {{Key(20001), Key(20031)}, {Key(20002), Key(20032)}}},
      {"a lesson under another unit is another lesson",
       {{1, 7, 0, 1, "Cells"}, {1, 20005, 7, 1, "Other unit"}, {1, 20002, 20005, 1, "My lesson"}},
       {}},
      {"a node of the same text in another order is another node", {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 2, "My unit"}},
       {}},
      {"only the unit is there yet (a run killed after it)", {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 1, "My unit"}},
       {{Key(20001), Key(20001)}}},
      {"two backup nodes alike meet the one there once",
       {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 1, "My unit"}},
       {{Key(20001), Key(20001)}},
       {{1, 7, 0, 1, "Cells"}, {1, 20001, 7, 1, "My unit"}, {1, 20003, 7, 1, "My unit"}},
       {Key(20001), Key(20003)}},
      {"a selected publisher's node that keeps its number is the parent as it is",
       {{1, 7, 3, 4, "Cells, as this course has it"}, {1, 20001, 7, 1, "My unit"}, {1, 20002, 20001, 1, "My lesson"}},
       {{Key(20001), Key(20001)}, {Key(20002), Key(20002)}},
       kBackup,
       {Key(7), Key(20002), Key(20001)},
       true},
      {"a selected publisher's node that is renumbered is matched by its place",
       {{1, 7, 3, 4, "Cells, as this course has it"}, {1, 20001, 7, 1, "My unit"}},
       {},
       kBackup,
       {Key(7), Key(20001)}},
  };
  // Each case gets fresh folders, so no match carries over from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandardsFolder backup, course;
    backup.Fill(c.backup, {});
    course.Fill(c.course, {});
    // True only when the case sets publisherKept and the node number is under 20000. In the kept
    // case, key 7 therefore stands as the parent even though the course's node 7 has another
    // parent, order and text. Without it, as in the last case, 7 does not match, and so neither
    // does 20001 under it.
    const auto keeps = [&](const std::string& key) { return c.publisherKept && ParseStandardKey(key).NodeID < 20000; };
    EXPECT_EQ(MatchNodesAlreadyThere(backup.nodes, course.nodes, c.keys, keeps), c.expected);
  }
}

}  // namespace
}  // namespace tolvarin
