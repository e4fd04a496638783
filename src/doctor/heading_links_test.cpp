// The heading-link check as the offline check runs it over a vault the program wrote.
#include "doctor/heading_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "canvas/svg.h"
#include "doctor/check.h"
#include "doctor/doctor_test_util.h"
#include "doctor/read_only_fs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/blobstore/blobstore.h"

namespace tavry::doctor {
namespace {

using reconcile::TestDir;

std::string Board() {
  canvas::Element e{"a", "rect", "i", 0, {}};
  e.Set("p", "1,2");
  e.Set("s", "10,10");
  canvas::Doc header;
  header.title = "Board";
  return canvas::Marshal({e}, header);
}

// The notes written, opened once by the program so that each has its document and projection.
void Written(const TestDir& dir, const std::map<std::string, std::string>& notes) {
  reconcile::PlainFilesOn(dir);
  for (const auto& [rel, body] : notes) reconcile::Save(dir, rel, body);
  auto c = reconcile::OpenSettled(dir);
  ASSERT_TRUE(c->Close().ok());
}

std::vector<Finding> LinkFindings(const Report& r) {
  std::vector<Finding> out;
  std::copy_if(r.findings.begin(), r.findings.end(), std::back_inserter(out), [](const Finding& f) {
    return f.kind == "duplicate-block-id" || f.kind == "dangling-heading-link";
  });
  return out;
}

TEST(HeadingLinks, FindsRepeatedBlockIdsAndFragmentsThatNameNothing) {
  TestDir dir;
  // Each note a case: the findings it must give, or give none.
  Written(dir,
          {
              {"Target.md",
               "# Intro\n\n## Deep\n\n### Deeper\n\n## Add a \\_config.yaml\n\ntext ^Blk1\n"},
              // A heading in another case, and one by its own display text: none.
              {"Found.md", "[[Target#intro]] [[Target#Add a _config.yaml]]\n"},
              // A note whose name holds a "#" is reached whole, the other by its heading: none.
              {"C.md", "# Other\n"},
              {"C#Intro.md", "text\n"},
              {"Hash.md", "[[C#Intro]] [[C#Other]]\n"},
              // Upper-case extension: checked like any other note.
              {"Upper.MD", "[[Target#Gone]]\n"},
              // Five times in one note: one finding; a block differing only in case and nested
              // headings: none; a whiteboard target: never judged.
              {"Links.md",
               "[[Target#Missing]] [[Target#Missing]] [[Target#Missing]]\n\n"
               "[[Target#Missing]] [[Target#Missing]]\n\n[[Target#^blk1]] "
               "[[Target#Intro#Deep#Deeper]] [[Board.svg#Nothing]] [[Target#^nope]]\n"},
              {"Second.md", "[[Target#Missing]]\n"},
              {"Board.svg", Board()},
              // Three sharing an id: two findings; two differing in case: one.
              {"Blocks.md", "one ^dup\n\ntwo ^dup\n\nthree ^dup\n\nfour ^Case\n\nfive ^case\n"},
              {"Unread.md", "# Here\n"},
              {"ToUnread.md", "[[Unread#Here]]\n"},
          });
  // A target whose projection cannot be read has no headings to reach.
  const vsync::NoteID unread = IdOfFile(dir / "Unread.md");
  ASSERT_TRUE(vsync::FSBlobStore(dir.hidden() + "/sync").DeleteProjection(unread).ok());

  const Report r = Check(dir.root());
  ASSERT_TRUE(r.checked) << r.error;
  const auto hex = [&](const std::string& rel) { return vsync::NoteHex(IdOfFile(dir / rel)); };
  const auto dup = [&](const std::string& id) {
    return Finding{
        "duplicate-block-id",
        "Blocks.md",
        hex("Blocks.md"),
        "the block id ^" + id + " is on more than one block; links to it reach only the first",
        false,
        false};
  };
  const auto dangling = [&](const std::string& from, const std::string& fragment,
                            const std::string& target) {
    return Finding{"dangling-heading-link",          from,  hex(from),
                   DanglingDetail(fragment, target), false, false};
  };
  const std::vector<Finding> want = {
      dup("dup"),
      dup("dup"),
      dup("case"),
      dangling("Links.md", "Missing", "Target.md"),
      dangling("Links.md", "^nope", "Target.md"),
      dangling("Second.md", "Missing", "Target.md"),
      dangling("ToUnread.md", "Here", "Unread.md"),
      dangling("Upper.MD", "Gone", "Target.md"),
  };
  EXPECT_EQ(LinkFindings(r), want) << ReportJson(r);
  EXPECT_EQ(DanglingDetail("Missing", "Target.md"),
            "links to the heading “Missing” in Target.md, which has no such heading; the link "
            "still reaches the note");
  EXPECT_EQ(DanglingDetail("^nope", "Target.md"),
            "links to the block ^nope in Target.md, which has no such block; the link still "
            "reaches the note");
}

TEST(HeadingLinks, ANoteLinkedAThousandTimesIsReadOnce) {
  TestDir dir;
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "[[Target#Part " + std::to_string(i % 7) + "]]\n";
  Written(dir, {{"Target.md", "# Part 1\n\n# Part 2\n"}, {"Many.md", many}});
  const vsync::NoteID target = IdOfFile(dir / "Target.md");
  const vsync::NoteID source = IdOfFile(dir / "Many.md");

  vsync::FSBlobStore blobs(dir.hidden() + "/sync", ReadOnlyFs());
  vsync::KeyringPtr ring = ReadKeyringOnly(dir.hidden()).value();
  vsync::DocStore store(blobs, ReadOnlyFs(), *ring, nullptr, nullptr);
  reconcile::Index index;
  index.Set(target, "Target.md");
  index.Set(source, "Many.md");
  std::map<vsync::NoteID, int> reads;
  const NoteText read = ProjectionText(store);
  const NoteText counted = [&](const vsync::NoteID& note) {
    ++reads[note];
    return read(note);
  };
  const std::vector<Finding> found =
      CheckHeadingLinks(counted, index, {{"Many.md", {source}}, {"Target.md", {target}}});
  // Parts 0, 3, 4, 5 and 6 are missing: each reported once.
  EXPECT_EQ(found.size(), 5u);
  EXPECT_EQ(reads, (std::map<vsync::NoteID, int>{{source, 1}, {target, 1}}));
}

}  // namespace
}  // namespace tavry::doctor
