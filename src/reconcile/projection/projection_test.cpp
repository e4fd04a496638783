/*
 * Checks the projection frame from both ends: projections are encoded and read back, and frames
 * assembled byte by byte are fed to the readers to pin each error text. A further test builds note
 * documents and checks which content wins, the canvas map or the body, and where the record's
 * update time comes from. The last one follows a board from SVG text through the binary form and
 * expects nothing to change. The helpers at the top supply a shared board and record, so that
 * expected values can be rebuilt rather than copied.
 */
#include "reconcile/projection/projection.h"

#include <gtest/gtest.h>

#include "canvas/binary.h"
#include "canvas/svg.h"
#include "crdt/doc.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"

namespace tavry::reconcile {
namespace {

// `gone` carries 500 where the first element carries 0. The tests expect both elements back, so
// encoding must not drop it.
notedoc::Board SmallBoard() {
  canvas::Element e{"a", "rect", "i", 0, {}};
  e.Set("p", "1,2");
  e.Set("s", "10,10");
  canvas::Element gone{"b", "rect", "k", 500, {}};
  gone.Set("p", "5,5");
  canvas::Doc header;
  header.title = "Plan";
  return notedoc::Board{header, {e, gone}};
}

std::string Svg(const notedoc::Board& b) { return canvas::Marshal(b.elements, b.header); }

// Writes the record's length as one raw byte, which is a complete varint only below 128; a longer
// record would set the continuation bit and change the frame's meaning.
std::string Frame(uint8_t kind, std::string_view record, std::string_view content) {
  std::string out(1, static_cast<char>(kind));
  out.push_back(static_cast<char>(record.size()));
  return out + std::string(record) + std::string(content);
}

// Fills fields of many types so that one lost in the JSON form shows up as an inequality. The
// projected flag and the stamp stay at their defaults, the state EncodeProjection forces on what
// it writes.
NoteRecord FullRecord() {
  NoteRecord r;
  r.path = "Projects/Plan.md";
  r.title = "Plan";
  r.heads = {vsync::Hash32{1}, vsync::Hash32{2}};
  r.updated_at = 1700000000000;
  r.body_hash = vsync::Hash32{9};
  r.body_len = 12;
  r.head = "---\nstatus: open\n---\n";
  r.links = {{"Other"}, {"", "#tag"}};
  r.mentions = {"p1"};
  r.deleted = true;
  r.deleted_at = 5;
  return r;
}

TEST(ProjectionFrame, EncodedProjectionsReadBack) {
  Projection text{FullRecord(), "# Plan\n- [ ] ship it\n", std::nullopt};
  text.record.projected = true;
  text.record.stamp.dir_mod = 77;
  text.record.stamp.epoch[0] = 1;
  Projection empty{FullRecord(), "", std::nullopt};
  // Holds both a body and a board, which no decoded projection does, to show that the board wins
  // and the text is not written.
  Projection board{FullRecord(), "ignored body", SmallBoard()};

  std::string frame = *EncodeProjection(text);
  EXPECT_EQ(frame[0], 1);
  Projection back = *DecodeProjection(frame);
  NoteRecord want = FullRecord();
  EXPECT_EQ(back.record, want);  // projected false, stamp zero, whatever was handed in
  EXPECT_EQ(back.body, text.body);
  EXPECT_FALSE(back.board);

  frame = *EncodeProjection(empty);
  FrameParts parts = *ProjectionFrame(frame);
  // An empty body adds no bytes, so the record's length equals all that follows the two numbers.
  EXPECT_EQ(parts.record_len, parts.rest.size());  // the frame ends with the record
  back = *DecodeProjection(frame);
  EXPECT_EQ(back.body, "");
  EXPECT_FALSE(back.board);

  frame = *EncodeProjection(board);
  EXPECT_EQ(frame[0], 2);
  back = *DecodeProjection(frame);
  EXPECT_EQ(back.body, "");
  ASSERT_TRUE(back.board);
  EXPECT_EQ(back.board->elements, SmallBoard().elements);
  EXPECT_EQ(back.board->header, SmallBoard().header);
  ContentOf content = *ProjectionContent(frame);
  // The content reader returns both elements as well, 500 or not.
  EXPECT_EQ(content.board->elements.size(), 2u);
}

TEST(ProjectionFrame, EdgeCases) {
  // This record is 15 bytes long, so the case "length one past the rest" claims 16 and is refused,
  // while "length equal to the rest" claims 15 and reads as an empty body.
  const std::string rec = R"({"path":"a.md"})";
  std::string board_bytes;
  canvas::AppendBinary(board_bytes, SmallBoard().elements, SmallBoard().header);
  const std::string svg = Svg(SmallBoard());
  const std::string broken_svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect";
  const std::string malformed = "reconcile: malformed projection";
  // The varint cases follow from 7 payload bits a byte: nine bytes give 63 bits, so a tenth may
  // add only one more and 2 there is too much. "\x81\x00" is 1 + 0 * 128 = 1, a valid text kind,
  // and is given its length because a C string would stop at the zero byte.
  struct Case {
    std::string name;
    std::string frame;
    std::string error;  // "" for none
    std::string body;
    bool board = false;
  } cases[] = {
      {"empty frame", "", malformed, ""},
      {"kind 3", "\x03", malformed + ": version 3", ""},
      {"kind 0", Frame(0, rec, ""), malformed + ": version 0", ""},
      {"kind varint cut short", "\x81", malformed, ""},
      {"kind past 64 bits", std::string(10, '\xff') + "\x01", malformed, ""},
      {"tenth byte above 1", std::string(9, '\x81') + "\x02", malformed, ""},
      {"kind as a long varint", std::string("\x81\x00", 2) + std::string(1, char(rec.size())) + rec,
       "", ""},
      {"no length", "\x01", malformed, ""},
      {"length one past the rest", "\x01" + std::string(1, char(rec.size() + 1)) + rec, malformed,
       ""},
      {"length equal to the rest", Frame(1, rec, ""), "", ""},
      {"record not JSON", Frame(1, "{\"path\":", "x"), malformed + ": not a JSON object", ""},
      {"record of the wrong kind", Frame(1, R"({"path":7})", "x"),
       malformed + ": a value of the wrong kind", ""},
      {"record holds trailing text", Frame(1, rec + "x", ""), malformed + ": not a JSON object",
       ""},
      {"bad body hash reads as zero", Frame(1, R"({"bodyHash":"abc"})", "hi"), "", "hi"},
      {"text body", Frame(1, rec, "hello"), "", "hello"},
      {"kind 1 holding board SVG", Frame(1, rec, svg), "", "", true},
      {"kind 1 holding broken SVG", Frame(1, rec, broken_svg), "", broken_svg},
      {"kind 2 board", Frame(2, rec, board_bytes), "", "", true},
      {"kind 2 not a board", Frame(2, rec, "\x07"),
       malformed + ": canvas: unknown encoding: version 7", ""},
      {"kind 2 trailing bytes", Frame(2, rec, board_bytes + "zz"),
       malformed + ": canvas: unknown encoding: 2 trailing bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = DecodeProjection(c.frame);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      // The whole text is compared, since it tells which step refused the frame; the check after
      // it shows that callers can still match on the one error value.
      EXPECT_EQ(got.error().Text(), c.error);
      EXPECT_TRUE(Is(got.error(), ErrMalformedProjection));
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->body, c.body);
    EXPECT_EQ(got->board.has_value(), c.board);
    // Holds for each accepted case because none supplies a valid hash: the field is either absent
    // or the unusable "abc".
    EXPECT_EQ(got->record.body_hash, vsync::Hash32{});
    // The content alone reads the same without the record.
    auto content = ProjectionContent(c.frame);
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(content->body, c.body);
  }
  // The content reader never parses the record.
  EXPECT_TRUE(ProjectionContent(Frame(1, "not json", "body")).ok());
}

crdt::Doc NoteDoc(std::string_view body) {
  return *notedoc::New(crdt::NewActorId(), body, "Plan.md", "");
}

TEST(ProjectionFrame, ContentOfDocuments) {
  // A canvas map wins over a body of plain text.
  crdt::Doc board_doc = NoteDoc("just words");
  // Once the canvas exists, the body "just words" must no longer show, although it is still in the
  // document.
  ASSERT_TRUE(notedoc::InitCanvasAs(board_doc, true, SmallBoard().header).ok());
  board_doc.Commit("canvas", 2000);
  ContentOf content = *ContentOfDoc(board_doc);
  EXPECT_TRUE(content.board);
  EXPECT_EQ(content.body, "");

  crdt::Doc svg_doc = NoteDoc(Svg(SmallBoard()));
  content = *ContentOfDoc(svg_doc);
  ASSERT_TRUE(content.board);
  // The title comes out of the SVG text, so this proves that the body was parsed and not merely
  // recognised.
  EXPECT_EQ(content.board->header.title, "Plan");

  crdt::Doc text = NoteDoc("first");
  // The heads are taken before Absorb moves the document on; they are what lets ContentAt go back
  // to "first".
  const auto first = text.Heads();
  ASSERT_TRUE(*notedoc::Absorb(text, "second"));
  EXPECT_EQ(ContentAt(text, first)->body, "first");
  EXPECT_EQ(ContentOfDoc(text)->body, "second");

  // Without versions the record's time is the newest change's in the document.
  int64_t newest = 0;
  for (const crdt::ChangeMeta& m : text.ChangeMetadata()) newest = std::max(newest, m.time);
  Projection p = *ProjectionFor(text, "Plan.md", {});
  EXPECT_EQ(p.record.updated_at, newest);
  EXPECT_EQ(p.record.path, "Plan.md");
  vsync::Version v;
  v.time = 7000;
  // One version is enough for the time to come from the versions instead of the document's
  // changes.
  EXPECT_EQ(ProjectionFor(text, "Plan.md", {v})->record.updated_at, 7000);
  // The canvas flag follows from the content being a board.
  EXPECT_EQ(ProjectionFor(board_doc, "B.svg", {})->record.canvas, true);
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

TEST(ProjectionFrame, ABoardReadFromSvgEncodesAsTheSameBoard) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\"><title>Plan</title>"
      "<rect id=\"a\" x=\"1\" y=\"2\" width=\"10\" height=\"10\"/></svg>";
  // Built by hand: kind 1, record length 2, the record "{}", then the SVG as content. Decoding
  // parses the SVG into a board, and encoding that board writes kind 2, so the second decode goes
  // through the binary form and the two forms are compared with each other.
  std::string frame = "\x01\x02{}" + svg;
  Projection first = *DecodeProjection(frame);
  ASSERT_TRUE(first.board);
  Projection again = *DecodeProjection(*EncodeProjection(first));
  ASSERT_TRUE(again.board);
  EXPECT_EQ(again.board->header, first.board->header);
  // Must stop the test on a mismatch, because the loop indexes both lists by the first one's size.
  ASSERT_EQ(again.board->elements.size(), first.board->elements.size());
  for (size_t i = 0; i < first.board->elements.size(); ++i) {
    const canvas::Element &a = first.board->elements[i], &b = again.board->elements[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.del, b.del);
    EXPECT_EQ(a.props, b.props);
  }
  // Equality is possible because "{}" leaves the projected flag and the stamp at the values
  // encoding resets them to.
  EXPECT_EQ(again.record, first.record);
}

}  // namespace
}  // namespace tavry::reconcile
