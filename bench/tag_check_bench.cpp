// tag_check_bench FOLDER [QUESTIONS [ROUNDS]]: the check of every tag of every table
// of a realistic course (20,000 questions unless told otherwise), as a transfer runs
// it on its freshly written copies. Beside it, a floor measured in the same run: the
// records read and every tag walked once, which any check of all entries against all
// records needs; and the same check seeking every record's key through the branch
// pages, as it did before one walk of the tree could vouch for them. Best of the
// rounds (3 unless told otherwise), and the ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "course_maker.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/table.h"
#include "platform/xbase/tag_check.h"
#include "platform/xbase/xbase.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<fs::path> Tables(const fs::path& course) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(course)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".dbf") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tag_check_bench FOLDER [QUESTIONS [ROUNDS]]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  course_maker::CourseOptions options;
  options.questions = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  fs::remove_all(folder);
  std::printf("making a course of %d questions in %s\n", options.questions, folder.c_str());
  const course_maker::MadeCourse made = course_maker::MakeCourse((folder / "Made").string(), options);

  xbase::Code4 code = xbase::d4init();
  xbase::code4autoOpen(code, 1);
  std::vector<xbase::Data4> open;
  for (const fs::path& dbf : Tables(made.install.course)) {
    xbase::Data4 data = xbase::d4open(code, dbf.string());
    if (data) open.push_back(data);
  }

  double bestCheck = 1e9, bestFloor = 1e9, bestSeeking = 1e9;
  long problems = 0, tags = 0;
  auto checkAll = [&](bool seekEveryKey) {
    problems = tags = 0;
    const auto start = Clock::now();
    for (xbase::Data4 data : open)
      for (const auto& check : xbase::detail::CheckTags(data, seekEveryKey)) {
        ++tags;
        problems += static_cast<long>(check.Problems().size());
      }
    return Since(start);
  };
  for (int round = 1; round <= rounds; ++round) {
    auto start = Clock::now();
    long walked = 0;
    for (xbase::Data4 data : open) {
      auto* table = xbase::detail::Registry::Get().FindTable(data);
      auto* index = table ? dynamic_cast<xbase::detail::CdxIndex*>(table->Index()) : nullptr;
      if (!index) continue;
      std::vector<std::string> records(static_cast<size_t>(table->RecCount()) + 1);
      table->ReadRecords(table->RecCount(), [&](long recno, std::string& record) {
        records[static_cast<size_t>(recno)].swap(record);
      });
      for (int t = 0; t < index->TagCount(); ++t)
        index->Walk(t, [&](std::string_view, long) { ++walked; });
    }
    bestFloor = std::min(bestFloor, Since(start));

    bestSeeking = std::min(bestSeeking, checkAll(true));
    const long seekingProblems = problems;
    bestCheck = std::min(bestCheck, checkAll(false));
    problems += seekingProblems;
    std::printf("round %d: %zu tables, %ld tags, %ld entries walked\n", round, open.size(), tags, walked);
  }
  std::printf("floor (read records, walk every tag): %.3f s\n", bestFloor);
  std::printf("check seeking every key:              %.3f s  (%.2fx the floor)\n", bestSeeking,
              bestSeeking / bestFloor);
  std::printf("check of every tag:                   %.3f s  (%.2fx the floor)\n", bestCheck, bestCheck / bestFloor);
  std::printf("problems found: %ld\n", problems);
  long vouched = 0, empty = 0;
  for (xbase::Data4 data : open) {
    auto* table = xbase::detail::Registry::Get().FindTable(data);
    auto* index = table ? dynamic_cast<xbase::detail::CdxIndex*>(table->Index()) : nullptr;
    for (int t = 0; index && t < index->TagCount(); ++t) vouched += index->BranchesLead(t) ? 1 : 0;
    for (const auto& check : xbase::detail::CheckTags(data)) empty += check.keys == 0 ? 1 : 0;
  }
  std::printf("tags whose branches one walk vouches for: %ld of %ld (%ld empty, no seek to vouch for)\n", vouched,
              tags, empty);
  xbase::d4initUndo(code);
  return problems == 0 ? 0 : 1;
}
