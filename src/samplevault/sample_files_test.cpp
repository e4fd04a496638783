/*
 * Checks the generated sample from the outside, through paths and bytes alone. The first test
 * builds the same vault twice, compares the two, then gathers all note titles before matching
 * every link against them. The second looks at counts where titles need numbers and where the
 * request is below the minimum.
 */
#include "samplevault/sample_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/path.h"

namespace tavry::samplevault {
namespace {

// Cuts the name at its last dot, giving the form in which links name a note.
std::string Stem(const std::string& path) {
  std::string base = base::BasePath(path);
  return base.substr(0, base.rfind('.'));
}

TEST(SampleFilesTest, TheSameCountGivesTheSameNotesWhoseLinksAllResolve) {
  const std::vector<SampleFile> files = SampleFiles("/v/Sample", 200);
  const std::vector<SampleFile> again = SampleFiles("/v/Sample", 200);
  ASSERT_EQ(files.size(), again.size());
  std::set<std::string> titles, paths, folders;
  int notes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, again[i].path);
    EXPECT_EQ(files[i].bytes, again[i].bytes) << files[i].path;
    // The insertion reports false for a path seen before, so this catches duplicates.
    EXPECT_TRUE(paths.insert(files[i].path).second) << files[i].path;
    if (files[i].path.ends_with(".md")) {
      ++notes;
      titles.insert(Stem(files[i].path));
      folders.insert(base::DirPath(files[i].path));
    }
  }
  EXPECT_EQ(notes, 200);
  EXPECT_EQ(files[0].path, "Welcome to Tavry.md");
  EXPECT_NE(files[0].bytes.find("[[Linking notes]]"), std::string::npos);
  EXPECT_NE(files[0].bytes.find("`/v/Sample`"), std::string::npos);
  // The sample is opened as a folder of Markdown files, and its welcome note says so.
  EXPECT_NE(files[0].bytes.find("as plain Markdown files"), std::string::npos);
  EXPECT_EQ(files[1].path, "Linking notes.md");
  for (const char* f : {"Daily Notes", "Templates", "Projects", "People", "Reading", "Recipes"}) {
    EXPECT_EQ(folders.count(f), 1u) << f;
  }
  EXPECT_EQ(files.back().path, "assets/sketch.png");
  EXPECT_EQ(files.back().bytes.substr(1, 3), "PNG");

  const std::regex link(R"(\[\[([^\]]+)\]\])");
  int links = 0, tagged = 0, embeds = 0;
  // A second pass, because a note may link to one that comes later in the list.
  for (const SampleFile& f : files) {
    if (!f.path.ends_with(".md")) continue;
    for (std::sregex_iterator m(f.bytes.begin(), f.bytes.end(), link), end; m != end; ++m) {
      ++links;
      EXPECT_EQ(titles.count((*m)[1]), 1u) << f.path << " links to " << (*m)[1];
    }
    // The space matters: the topic's tag is followed by the aspect's tag on the same line.
    if (f.bytes.find("\n#project ") != std::string::npos) ++tagged;
    if (f.bytes.find("](../assets/sketch.png)") != std::string::npos) ++embeds;
  }
  EXPECT_GT(links, 300);
  EXPECT_GT(tagged, 10);
  EXPECT_EQ(embeds, 1);
}

TEST(SampleFilesTest, CountsBeyondOneRoundOfTitlesStayDistinct) {
  std::set<std::string> paths;
  for (const SampleFile& f : SampleFiles("/v", 700)) paths.insert(f.path);
  // 700 notes and the attachment. 683 of them are topic notes, more than two rounds of 288, so
  // numbered titles are covered too.
  EXPECT_EQ(paths.size(), 701u);
  EXPECT_EQ(SampleFiles("/v", 1).size(), static_cast<size_t>(kMinNotes) + 1);
}

}  // namespace
}  // namespace tavry::samplevault
