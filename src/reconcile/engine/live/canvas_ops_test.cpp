#include <gtest/gtest.h>

#include "canvas/svg.h"
#include "notedoc/board.h"
#include "notedoc/props.h"
#include "reconcile/engine/board_props.h"
#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

canvas::Element Rect(std::string id, std::string z, std::string pos) {
  canvas::Element e{std::move(id), "rect", std::move(z), 0, {}};
  e.Set("p", pos);
  e.Set("s", "10,10");
  return e;
}

canvas::Doc Titled(std::string title) {
  canvas::Doc doc;
  doc.title = std::move(title);
  return doc;
}

canvas::Op Op(std::string op, std::string id, canvas::Props props, std::string kind = "",
              std::string z = "") {
  canvas::Op out;
  out.op = std::move(op);
  out.id = std::move(id);
  out.kind = std::move(kind);
  out.z = std::move(z);
  out.props = std::move(props);
  return out;
}

std::string Json(const auto& v) {
  base::JsonWriter w;
  w.Value(v);
  return w.Finish().value();
}

class CanvasOps : public EngineTest {
 protected:
  void SetUp() override {
    board_ = Made("Boards/Plan.svg", canvas::Marshal({Rect("a", "i", "1,2")}, Titled("Plan")));
  }
  std::vector<std::string> Ids(const std::vector<canvas::Element>& elements) {
    std::vector<std::string> out;
    for (const auto& e : elements) out.push_back(e.id);
    return out;
  }
  std::string StoredVersion() { return EncodeVersion(store_->HeadsOf(board_).value()); }
  vsync::NoteID board_{};
};

TEST_F(CanvasOps, OpenAnswersTheBoardAtItsVersion) {
  auto opened = engine_->live().OpenCanvas("Boards/Plan.svg");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->handle.size(), 24u);
  EXPECT_EQ(Ids(opened->elements), std::vector<std::string>{"a"});
  EXPECT_EQ(opened->title, "Plan");
  EXPECT_EQ(opened->version, StoredVersion());
  auto by_id = engine_->live().OpenCanvasByID(board_);
  ASSERT_TRUE(by_id.ok());
  EXPECT_NE(by_id->handle, opened->handle);
  EXPECT_EQ(by_id->version, opened->version);
  EXPECT_EQ(Json(*by_id).find("\"source\""), std::string::npos);
}

TEST_F(CanvasOps, PushAnswersTheBoardOnlyToAnEditorBehind) {
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  const uint64_t commits = engine_->Commits();

  // An empty base is never the note's version: the whole board comes back, nothing stored.
  auto fresh = engine_->live().PushCanvasOps(open.handle, "", {});
  ASSERT_TRUE(fresh.ok()) << fresh.error().Text();
  EXPECT_TRUE(fresh->changed);
  EXPECT_EQ(Ids(fresh->elements), std::vector<std::string>{"a"});
  EXPECT_EQ(fresh->title, "Plan");
  EXPECT_EQ(fresh->version, open.version);

  // The current version and operations that change nothing: the same version, no board.
  auto same =
      engine_->live().PushCanvasOps(open.handle, open.version, {Op("set", "a", {{"p", "1,2"}})});
  ASSERT_TRUE(same.ok());
  EXPECT_FALSE(same->changed);
  EXPECT_EQ(same->version, open.version);
  EXPECT_EQ(Json(*same), "{\"version\":\"" + open.version + "\",\"changed\":false}");
  EXPECT_EQ(engine_->Commits(), commits);

  // An edit from the current version: stored, written to the file, answered with its version.
  auto added = engine_->live().PushCanvasOps(
      open.handle, open.version, {Op("add", "b", {{"p", "30,30"}, {"s", "5,5"}}, "rect", "j")});
  ASSERT_TRUE(added.ok());
  EXPECT_FALSE(added->changed);
  EXPECT_TRUE(added->elements.empty());
  EXPECT_NE(added->version, open.version);
  EXPECT_EQ(added->version, StoredVersion());
  auto board = canvas::Parse(Disk("Boards/Plan.svg")).value();
  EXPECT_EQ(Ids(board.elements), (std::vector<std::string>{"a", "b"}));

  // A second editor still at the first version pushes its own stroke: both merge, and it is
  // told to show the whole board.
  auto other = engine_->live().PushCanvasOps(engine_->live().OpenCanvasByID(board_)->handle,
                                             open.version, {Op("set", "a", {{"p", "7,7"}})});
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->changed);
  EXPECT_EQ(Ids(other->elements), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(other->elements[0].Get("p"), "7,7");
  const CanvasDoc read = engine_->live().ReadCanvas(open.handle).value();
  EXPECT_EQ(read.version, other->version);
  EXPECT_EQ(read.elements, other->elements);
}

TEST_F(CanvasOps, ReadTakesInWhatWasStoredMeanwhile) {
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  // Another program redraws the board on disk.
  Save("Boards/Plan.svg",
       StampID("Boards/Plan.svg",
               canvas::Marshal({Rect("a", "i", "1,2"), Rect("c", "k", "50,50")}, Titled("Plan")),
               board_));
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("Boards/Plan.svg").ok());
  auto read = engine_->live().ReadCanvas(open.handle);
  ASSERT_TRUE(read.ok()) << read.error().Text();
  EXPECT_EQ(Ids(read->elements), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(read->version, StoredVersion());
  EXPECT_EQ(read->handle, open.handle);
}

// Pushes edit the board the live note keeps beside its document; what they stored reads back as
// the same board on a reload, on a peer that applies the changes, and after the note is reopened,
// with the body and the file in step with it.
TEST_F(CanvasOps, PushedBoardReadsTheSameEverywhere) {
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  const std::vector<std::vector<canvas::Op>> pushes = {
      {Op("add", "b", {{"p", "30,30"}, {"s", "5,5"}}, "rect", "j"),
       Op("add", "t", {{"p", "0,40"}, {"tx", "see [[Plan]]"}}, "text", "k")},
      {Op("set", "a", {{"p", "8,8"}, {"fill", "#ff0000"}}),
       Op("set", "t", {{"tx", "see [[Other]]"}})},
      {Op("set", "a", {}, "", "l"), Op("doc", "", {{"title", "Plan B"}})},
      {Op("del", "b", {}), Op("set", "a", {{"fill", ""}})},
      {Op("restore", "b", {}), Op("set", "nope", {{"p", "1,1"}})},
  };
  std::string version = open.version;
  for (const auto& ops : pushes) {
    auto pushed = engine_->live().PushCanvasOps(open.handle, version, ops);
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    version = pushed->version;
  }
  const CanvasDoc live = engine_->live().ReadCanvas(open.handle).value();
  EXPECT_EQ(Ids(live.elements), (std::vector<std::string>{"b", "t", "a"}));
  EXPECT_EQ(live.title, "Plan B");

  crdt::Doc reloaded = store_->Load(board_).value();
  EXPECT_EQ(notedoc::CanvasFrom(reloaded).elements, live.elements);
  const std::string svg = notedoc::FileText(reloaded).value();
  EXPECT_EQ(Body(board_), svg);
  EXPECT_EQ(canvas::Parse(HeadFromFile("Boards/Plan.svg", Disk("Boards/Plan.svg")).body)->elements,
            canvas::Parse(svg)->elements);

  crdt::Doc peer = crdt::Doc::New();
  const auto changes = store_->history().ChangesSince({}, board_).value();
  ASSERT_TRUE(peer.ApplyChangesOrdered(changes).ok());
  EXPECT_EQ(notedoc::CanvasFrom(peer).elements, live.elements);
  EXPECT_EQ(notedoc::Body(peer).value(), svg);

  engine_->live().CloseAllDocs();
  const CanvasDoc again = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  EXPECT_EQ(again.elements, live.elements);
  EXPECT_EQ(again.version, version);
}

// The front matter a whiteboard's file carries inside its SVG becomes the note's, and is written
// back whole when the board changes, even with a value holding what ends a CDATA section or the
// element itself.
TEST_F(CanvasOps, FrontMatterLivesInsideTheBoardFile) {
  const std::string front = "---\nstatus: draft\nnote: a ]]> b </metadata> c\n---\n";
  const std::string svg =
      canvas::Marshal({Rect("a", "i", "1,2"), Rect("b", "j", "3,4")}, Titled("Props"));
  const vsync::NoteID note = Made("Boards/Props.svg", WithBoardProps(front, svg));
  crdt::Doc doc = store_->Load(note).value();
  EXPECT_EQ(BoardInner(notedoc::FileHead(doc)), BoardInner(front));
  const uint64_t commits = engine_->Commits();

  // A change of the board writes the file again with the same front matter, the id beside it.
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Props.svg").value();
  ASSERT_TRUE(engine_->live().PushCanvasOps(open.handle, open.version, {Op("del", "b", {})}).ok());
  const std::string file = Disk("Boards/Props.svg");
  const FileParts parts = HeadFromFile("Boards/Props.svg", file);
  EXPECT_EQ(parts.id, note);
  EXPECT_EQ(BoardInner(parts.head), BoardInner(front));
  EXPECT_EQ(file.find("</metadata>"), file.rfind("</metadata>")) << file;
  EXPECT_TRUE(canvas::Parse(parts.body).ok());

  // Read back, the file changes nothing.
  const uint64_t before = engine_->Commits();
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("Boards/Props.svg").ok());
  EXPECT_EQ(engine_->Commits(), before);
  EXPECT_GT(before, commits);

  // Another program edits a value in the file: taken in as the note's front matter.
  Save("Boards/Props.svg",
       HeadForFile("Boards/Props.svg", "---\nstatus: done\n---\n", parts.body, note));
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("Boards/Props.svg").ok());
  EXPECT_EQ(BoardInner(notedoc::FileHead(store_->Load(note).value())), "status: done");
}

// A board written bodyless keeps an empty body from the next change on; its file still holds the
// whole SVG.
TEST_F(CanvasOps, TheBodylessSettingHoldsFromTheNextChange) {
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  EXPECT_NE(Body(board_), "");
  engine_->SetWritesBodyless(true);
  ASSERT_TRUE(engine_->live()
                  .PushCanvasOps(open.handle, open.version, {Op("set", "a", {{"p", "5,5"}})})
                  .ok());
  EXPECT_EQ(Body(board_), "");
  EXPECT_EQ(notedoc::CanvasSchemaOf(store_->Load(board_).value()), 2);
  auto board = canvas::Parse(HeadFromFile("Boards/Plan.svg", Disk("Boards/Plan.svg")).body);
  ASSERT_TRUE(board.ok());
  EXPECT_EQ(board->elements.at(0).Get("p"), "5,5");
}

// A push past 10,000 operations or 8 MiB is refused whole; one at the limit is taken.
TEST_F(CanvasOps, OversizedPushesAreRefused) {
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  std::vector<canvas::Op> ops(kMaxCanvasPushOps, Op("noop", "a", {}));
  auto at_limit = engine_->live().PushCanvasOps(open.handle, open.version, ops);
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().Text();
  ops.push_back(Op("del", "a", {}));
  EXPECT_TRUE(base::Is(engine_->live().PushCanvasOps(open.handle, open.version, ops).error(),
                       ErrCanvasPushTooMany));
  const std::vector<canvas::Op> large = {
      Op("del", "a", {}), Op("set", "a", {{"label", std::string(kMaxCanvasPushBytes, 'x')}})};
  EXPECT_TRUE(base::Is(engine_->live().PushCanvasOps(open.handle, open.version, large).error(),
                       ErrCanvasPushTooLarge));
  const CanvasDoc read = engine_->live().ReadCanvas(open.handle).value();
  EXPECT_EQ(read.version, open.version);
  EXPECT_EQ(read.elements.at(0).del, 0);
}

TEST_F(CanvasOps, Errors) {
  const vsync::NoteID text = Made("Text.md", "just words\n");
  const std::string text_handle = engine_->live().OpenDoc("Text.md")->handle;
  const std::string handle = engine_->live().OpenCanvas("Boards/Plan.svg")->handle;

  EXPECT_TRUE(base::Is(engine_->live().OpenCanvas("Nope.svg").error(), ErrNoDocument));
  auto not_board = engine_->live().OpenCanvas("Text.md");
  ASSERT_FALSE(not_board.ok());
  EXPECT_EQ(not_board.error().Text(), "reconcile: notedoc: not a whiteboard");
  EXPECT_TRUE(base::Is(not_board.error(), notedoc::ErrNotWhiteboard));
  EXPECT_TRUE(base::Is(engine_->live().OpenCanvasByID(text).error(), notedoc::ErrNotWhiteboard));
  EXPECT_TRUE(base::Is(engine_->live().ReadCanvas(text_handle).error(), notedoc::ErrNotWhiteboard));
  // The text note was not made into a board on the way.
  EXPECT_EQ(Body(text), "just words\n");

  EXPECT_TRUE(base::Is(engine_->live().PushCanvasOps("nope", "", {}).error(), ErrUnknownHandle));
  EXPECT_TRUE(base::Is(engine_->live().ReadCanvas("nope").error(), ErrUnknownHandle));
  engine_->live().CloseDoc(handle);
  EXPECT_TRUE(base::Is(engine_->live().ReadCanvas(handle).error(), ErrUnknownHandle));
  const std::string virtual_handle = engine_->live().OpenDoc("Blank.svg")->handle;
  EXPECT_TRUE(
      base::Is(engine_->live().PushCanvasOps(virtual_handle, "", {}).error(), ErrUnknownHandle));

  engine_->SetReadOnly(true);
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Plan.svg").value();
  auto refused = engine_->live().PushCanvasOps(open.handle, open.version, {Op("del", "a", {})});
  EXPECT_TRUE(base::Is(refused.error(), ErrReadOnly));
  EXPECT_EQ(engine_->live().ReadCanvas(open.handle)->version, open.version);
}

// A drawing another program saved, as it wrote it.
constexpr std::string_view kDrawn = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<!-- drawn elsewhere -->
<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">
  <defs><linearGradient id="g1"><stop offset="0" stop-color="#f00"/></linearGradient></defs>
  <rect id="box1" x="10" y="10" width="80" height="40" fill="url(#g1)" />
  <circle cx="200" cy="150" r="30" fill="#3366cc"/>
  <g id="layer1"><path d="M0 0 L10 10"/></g>
</svg>
)svg";

// The element's bytes cut out of the file: what must stay byte for byte around it.
std::pair<std::string, std::string> Around(const std::string& file, std::string_view start,
                                           std::string_view end) {
  const size_t at = file.find(start);
  const size_t after = file.find(end, at);
  EXPECT_NE(after, std::string::npos) << file;
  return {file.substr(0, at), file.substr(after + end.size())};
}

TEST_F(CanvasOps, AForeignBoardsEditsKeepTheRestOfItsFileByteForByte) {
  const vsync::NoteID drawn = Made("Boards/Drawn.svg", kDrawn);
  const std::string before = Disk("Boards/Drawn.svg");
  const CanvasDoc open = engine_->live().OpenCanvas("Boards/Drawn.svg").value();
  ASSERT_EQ(open.elements.size(), 3u);
  const std::string circle = open.elements[1].id;
  ASSERT_EQ(open.elements[1].kind, "ellipse");

  auto moved = engine_->live().PushCanvasOps(open.handle, open.version,
                                             {Op("set", circle, {{"p", "210,150"}})});
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  const std::string after = Disk("Boards/Drawn.svg");
  // The circle is written as the board draws it, in its place; all else stays.
  EXPECT_EQ(Around(after, "<ellipse", "/>"), Around(before, "<circle", "/>")) << after;
  EXPECT_NE(after.find("data-v-id=\"" + circle + "\""), std::string::npos) << after;

  // Another program edits the box; the shapes it left keep their ids, so nothing is made anew.
  std::string outside = after;
  outside.replace(outside.find("width=\"80\""), 10, "width=\"90\"");
  Save("Boards/Drawn.svg", outside);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("Boards/Drawn.svg").ok());
  const CanvasDoc again = engine_->live().OpenCanvasByID(drawn).value();
  std::vector<std::string> live;
  for (const canvas::Element& e : again.elements) {
    if (e.del == 0) live.push_back(e.id);
  }
  ASSERT_EQ(live.size(), 3u);
  EXPECT_NE(live[0], open.elements[0].id) << "the box another program edited is its own";
  EXPECT_EQ(live[1], circle);
  EXPECT_EQ(live[2], open.elements[2].id);
  EXPECT_EQ(Disk("Boards/Drawn.svg"), outside);
}

}  // namespace
}  // namespace tavry::reconcile
