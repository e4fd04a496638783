// Notes that another program (or another vault) gave an "id" of its own: opening, settling,
// editing and closing the vault keeps each such line byte for byte, and only notes without one or
// with this vault's own id carry the stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "base/fs.h"
#include "canvas/element.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

struct UserNote {
  const char* rel;
  std::string head;  // the front matter as the other program wrote it
  std::string body;
};

const std::string kOtherVault = "5e0c1d2b3a4f59687766554433221100";

const UserNote kNotes[] = {
    {"Dendron/root.md", "---\nid: OL44br0YkIKmhlWk\ntitle: Root\ndesc: ''\nupdated: 1\n---\n",
     "\nDendron's root note\n"},
    {"number.md", "---\nid: 12345\n---\n", "numbered\n"},
    {"list.md", "---\nid: [a, b]\n---\n", "listed\n"},
    {"block list.md", "---\nid:\n  - a\n  - b\ntags: x\n---\n", "listed in a block\n"},
    {"empty.md", "---\nid:\ntags: x\n---\n", "an empty id\n"},
    {"stranger.md", "---\nid: " + kOtherVault + "\n---\n", "from another vault\n"},
};

const std::string kBoard =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" data-tavry-id=\"OL44br0YkIKmhlWk\" "
    "viewBox=\"0 0 4 4\"><rect width=\"2\" height=\"2\"/></svg>";

// The note's file after a line was typed at its end: its front matter and the spacing after it
// byte for byte, then its body and the line.
void ExpectKeptWithTyped(const std::string& disk, const UserNote& n) {
  SCOPED_TRACE(n.rel);
  EXPECT_EQ(disk, n.head + n.body + "typed\n");
}

// The root id attributes of a whiteboard's SVG as written, in order; the board writer lays out
// the rest of its root tag (view box, size) itself.
std::vector<std::string> RootIdsOf(const std::string& svg) {
  const size_t start = svg.find("<svg");
  const std::string tag = svg.substr(start, svg.find('>', start) - start);
  std::vector<std::string> out;
  for (size_t at = tag.find(" data-tavry-id="); at != std::string::npos;
       at = tag.find(" data-tavry-id=", at + 1)) {
    const size_t open = at + 15;
    out.push_back(tag.substr(at, tag.find(tag[open], open + 1) + 1 - at));
  }
  return out;
}

class UserIds : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    for (const UserNote& n : kNotes) Save(dir_, n.rel, n.head + n.body);
    Save(dir_, "board.svg", kBoard);
    Save(dir_, "plain.md", "no id of its own\n");
  }

  // Types a line into each note through its editor, as a person would.
  void TypeIntoEach(Coordinator& c) {
    for (const UserNote& n : kNotes) {
      auto opened = c.live().OpenDoc(n.rel);
      ASSERT_TRUE(opened.ok()) << n.rel << ": " << opened.error().Text();
      auto pushed = c.live().PushEdit(opened->handle, opened->version, opened->body + "typed\n");
      ASSERT_TRUE(pushed.ok()) << n.rel << ": " << pushed.error().Text();
      c.live().CloseDoc(opened->handle);
    }
  }

  TestDir dir_;
};

TEST_F(UserIds, AreKeptByteForByteThroughOpenSettleEditAndClose) {
  std::map<std::string, vsync::NoteID> ids;
  {
    auto c = OpenSettled(dir_);
    TypeIntoEach(*c);
    for (const UserNote& n : kNotes) {
      auto id = Inside(*c).index().IDForPath(n.rel);
      ASSERT_TRUE(id) << n.rel;
      ids[n.rel] = *id;
    }
    ASSERT_TRUE(c->Close().ok());
  }
  std::map<std::string, std::string> closed;
  for (const UserNote& n : kNotes) {
    closed[n.rel] = Disk(dir_, n.rel);
    ExpectKeptWithTyped(closed[n.rel], n);
  }
  EXPECT_EQ(Disk(dir_, "board.svg"), kBoard);
  // A note without an id of its own carries the stamp.
  EXPECT_TRUE(HeadFromFile("plain.md", Disk(dir_, "plain.md")).id.has_value());

  // Opened again, each file is still its own note, and none has been made twice.
  auto c = OpenSettled(dir_);
  for (const UserNote& n : kNotes) {
    EXPECT_EQ(Inside(*c).index().IDForPath(n.rel), ids[n.rel]) << n.rel;
    EXPECT_EQ(Disk(dir_, n.rel), closed[n.rel]) << n.rel;
  }
  EXPECT_EQ(Inside(*c).index().Len(), std::size(kNotes) + 2);
}

// A board edited in the board editor is written again from its document: the root id attributes
// of the user's own stay as written, and no stamp is added beside them.
TEST_F(UserIds, AWhiteboardEditedOnItsBoardKeepsItsRootAttributes) {
  const std::string second = "<svg data-tavry-id=\"\" data-tavry-id=\"" + kOtherVault +
                             "\" xmlns=\"http://www.w3.org/2000/svg\">"
                             "<rect width=\"1\" height=\"1\"/></svg>";
  Save(dir_, "second.svg", second);
  auto c = OpenSettled(dir_);
  for (const auto& [rel, before] :
       {std::pair<std::string, std::string>{"board.svg", kBoard}, {"second.svg", second}}) {
    SCOPED_TRACE(rel);
    auto open = c->live().OpenCanvas(rel);
    ASSERT_TRUE(open.ok()) << open.error().Text();
    canvas::Op add;
    add.op = "add";
    add.id = "n1";
    add.kind = "rect";
    add.z = "a";
    add.props = {{"p", "1,1"}, {"s", "2,2"}};
    auto pushed = c->live().PushCanvasOps(open->handle, open->version, {add});
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    const std::string after = Disk(dir_, rel);
    EXPECT_NE(after, before);  // the edit reached the file
    EXPECT_EQ(RootIdsOf(after), RootIdsOf(before)) << after;
  }
  ASSERT_TRUE(c->Close().ok());
  EXPECT_EQ(RootIdsOf(Disk(dir_, "board.svg")), RootIdsOf(kBoard));
}

TEST_F(UserIds, OurOwnIdStillFollowsARenameWhileClosed) {
  vsync::NoteID plain;
  {
    auto c = OpenSettled(dir_);
    plain = *Inside(*c).index().IDForPath("plain.md");
    ASSERT_TRUE(c->Close().ok());
  }
  const std::string stamped = Disk(dir_, "plain.md");
  ASSERT_EQ(HeadFromFile("plain.md", stamped).id, plain);
  ASSERT_TRUE(base::MakeDirs(dir_ / "Moved", 0755).ok());
  ASSERT_EQ(std::rename((dir_ / "plain.md").c_str(), (dir_ / "Moved/renamed.md").c_str()), 0);

  auto c = OpenSettled(dir_);
  EXPECT_EQ(Inside(*c).index().IDForPath("Moved/renamed.md"), plain);
  EXPECT_FALSE(Inside(*c).index().IDForPath("plain.md"));
  EXPECT_EQ(Disk(dir_, "Moved/renamed.md"), stamped);
  for (const UserNote& n : kNotes) EXPECT_EQ(Disk(dir_, n.rel), n.head + n.body) << n.rel;
}

}  // namespace
}  // namespace tavry::reconcile
