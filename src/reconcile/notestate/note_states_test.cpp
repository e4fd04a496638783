/*
 * Pins down two things: the JSON text of the note states, and how records are derived from
 * documents. The state-file tests build records by hand, write them with Marshal and read them
 * back with ParseStateFile, or feed the parser damaged text to see whether one record or the whole
 * file is lost. The record tests create real documents, edit their threads and front matter, and
 * compare what RecordFor makes of them. Each test builds its own states and documents, so they can
 * run in any order.
 */
#include "reconcile/notestate/note_states.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "notedoc/comments.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "notedoc/suggestions.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {
namespace {

// Only the first byte is set and the rest are zero, so Id(1) is spelled "01" followed by 30 zeros,
// and ids sort by `n`.
vsync::NoteID Id(uint8_t n) { return vsync::NoteID{n}; }
std::string IdHex(uint8_t n) { return base::Hex(Id(n)); }

// A record with most fields away from their defaults, so that a field lost in writing or reading
// shows up as inequality. The golden file below spells out these same values: a change here needs
// one there.
NoteRecord Full() {
  NoteRecord r;
  r.path = "Projects/Plan.md";
  r.title = "Plan";
  r.heads = {vsync::Hash32{1}, vsync::Hash32{2}};
  r.deleted = true;
  r.deleted_at = 5;
  r.updated_at = 7;
  r.body_hash = vsync::Hash32{9};
  r.body_len = 42;
  r.author = "ann";
  r.head = "---\nstatus: done\n---\n\n";
  r.recorded_path = "Plan.md";
  r.folder = std::string(32, 'a');
  r.has_folder = true;
  r.links = {{"Other"}, {"", "#idea"}};
  r.tasks = tasks::Parse("- [x] Pay due:2024-01-31");
  r.mentions = {std::string(32, 'b')};
  ThreadRecord t;
  t.id = "t1";
  t.open = true;
  t.participants = {"ann"};
  t.count = 2;
  t.last_at = 11;
  t.suggestion = true;
  t.state = "accepted";
  r.threads = {t};
  r.projected = true;
  r.stamp.epoch = {1, 2, 3, 4, 5, 6, 7, 8};
  r.stamp.dir_mod = 100;
  r.stamp.pack_size = 3;
  return r;
}

TEST(NoteStates, RecordsRoundTripThroughTheStateFile) {
  NoteStates states;
  // The higher id goes in first, so the order checked below cannot come from the order of
  // insertion.
  states.Set(Id(2), Full());
  NoteRecord bare;
  bare.path = "a.md";
  states.Set(Id(1), bare);
  const std::string text = states.Marshal();
  EXPECT_LT(text.find(IdHex(1)), text.find(IdHex(2)));
  // A field at its default is left out, but the stamp is written even when its epoch is all zeros.
  EXPECT_NE(text.find(R"({"path":"a.md","stamp":{"epoch":"0000000000000000"}})"), std::string::npos)
      << text;
  auto back = ParseStateFile(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ(back->at(Id(2)), Full());
  EXPECT_EQ(back->at(Id(1)), bare);

  NoteStates empty;
  EXPECT_EQ(empty.Marshal(), R"({"version":4,"notes":{}})");
}

// A vault's worth of records is spelled out in slices at once; joined they are one file, in id
// order, that reads back whole.
TEST(NoteStates, ManyRecordsRoundTripInIdOrder) {
  // The high byte comes first, so the hexadecimal order of the ids is the order of the numbers:
  // 255 gives "00ff" and 256 gives "0100", each followed by zeros.
  auto id = [](int i) {
    return vsync::NoteID{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  };
  NoteStates states;
  for (int i = 0; i < 1100; ++i) {
    // Every third record is a full one, 367 of the 1,100, so the records differ greatly in length
    // along the file.
    NoteRecord r = i % 3 ? NoteRecord{} : Full();
    r.path = "n" + std::to_string(i) + ".md";
    states.Set(id(i), r);
  }
  const std::string text = states.Marshal();
  auto back = ParseStateFile(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, states.All());
  size_t at = 0;
  for (int i = 0; i < 1100; ++i) {
    // The quotes, colon and brace around the id make this match a record's key and not the same
    // digits inside some value.
    const size_t found = text.find("\"" + base::Hex(id(i)) + "\":{");
    ASSERT_NE(found, std::string::npos);
    // This holds for the first record too, although `at` starts at 0: the text before it, from the
    // opening brace to the one after "notes", takes 22 bytes.
    EXPECT_GT(found, at) << i;
    at = found;
  }
}

// The file as the earlier builds wrote it, byte for byte: every field, the escapes and text outside
// ASCII.
constexpr std::string_view kGoldenFile =
    R"json({"version":4,)json"
    R"json("notes":{"01000000000000000000000000000000":{"path":"Odd/\"q\" \u003cb\u003e\u0026.md",)json"
    R"json("links":[["Ü","#a\nb"]],"threads":[{"id":""}],"title":"é\t\\ / \u0001 \u2028 😀 \ufffd",)json"
    R"json("stamp":{"epoch":"0000000000000000"}},)json"
    R"json("02000000000000000000000000000000":{"path":"Projects/Plan.md","recordedPath":"Plan.md",)json"
    R"json("folder":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","hasFolder":true,"links":[["Other"],["",)json"
    R"json("#idea"]],"tasks":[{"line":0,"indent":0,"checked":true,"text":"Pay due:2024-01-31"}],)json"
    R"json("mentions":["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"],"threads":[{"id":"t1","open":true,)json"
    R"json("participants":["ann"],"count":2,"lastAt":11,"suggestion":true,"state":"accepted"}],)json"
    R"json("title":"Plan","head":"---\nstatus: done\n---\n\n",)json"
    R"json("heads":["0100000000000000000000000000000000000000000000000000000000000000",)json"
    R"json("0200000000000000000000000000000000000000000000000000000000000000"],"deleted":true,)json"
    R"json("deletedAt":5,"updatedAt":7,)json"
    R"json("bodyHash":"0900000000000000000000000000000000000000000000000000000000000000",)json"
    R"json("bodyLen":42,"author":"ann","projected":true,"stamp":{"epoch":"0102030405060708",)json"
    R"json("dirMod":100,"packSize":3}}}})json";

TEST(NoteStates, TheFileKeepsItsBytes) {
  NoteRecord odd;
  odd.path = "Odd/\"q\" <b>&.md";
  odd.title = "é\t\\ / \x01 \u2028 😀 \xff";  // the stray byte is written as U+FFFD
  odd.links = {{"Ü", "#a\nb"}};
  // A thread with nothing set still writes its id, as {"id":""}, which keeps its place in the
  // list.
  odd.threads = {ThreadRecord{}};
  NoteStates states;
  states.Set(Id(2), Full());
  states.Set(Id(1), odd);
  EXPECT_EQ(states.Marshal(), kGoldenFile);
  auto back = ParseStateFile(kGoldenFile);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(back->at(Id(2)), Full());
  // The replacement for the stray byte is final: reading gives U+FFFD back, so the expected title
  // has to change before the comparison.
  odd.title = "é\t\\ / \x01 \u2028 😀 \uFFFD";
  EXPECT_EQ(back->at(Id(1)), odd);
}

TEST(NoteStates, BadKeysAndRecordsCostOnlyThemselves) {
  const std::string good = R"({"path":"g.md"})";
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789";
  // Six records with one trait each, in this order: a good one, a text where a number belongs, a
  // key of 31 digits, a key of 32 characters that are not hexadecimal, an upper-case key with a
  // short hash, and a list of heads with one bad entry.
  const std::string text = R"({"version":4,"notes":{)"
                           R"(")" +
                           IdHex(1) + R"(":)" + good +
                           R"(,)"
                           R"(")" +
                           IdHex(2) +
                           R"(":{"path":"b.md","bodyLen":"long"},)"
                           R"(")" +
                           IdHex(3).substr(1) + R"(":)" + good +
                           R"(,)"
                           R"(")" +
                           std::string(32, 'z') + R"(":)" + good +
                           R"(,)"
                           R"(")" +
                           upper +
                           R"(":{"path":"u.md","bodyHash":"ab"},)"
                           R"(")" +
                           IdHex(4) + R"(":{"path":"h.md","heads":[")" + std::string(64, 'a') +
                           R"(","zz"]})"
                           R"(}})";
  auto back = ParseStateFile(text);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // The first, fifth and sixth survive. A value of the wrong kind or a bad key costs the whole
  // record, while a hash that does not parse costs only its field.
  EXPECT_EQ(back->size(), 3u);
  EXPECT_TRUE(back->contains(Id(1)));
  EXPECT_FALSE(back->contains(Id(2)));
  const NoteRecord& u = back->at(*ParseNoteID(upper));
  EXPECT_EQ(u.path, "u.md");
  // The two-digit hash is read as if absent, which leaves the zero hash.
  EXPECT_EQ(u.body_hash, vsync::Hash32{});
  // One bad head empties the whole list; the good one beside it is not kept, so the record never
  // shows a partial set of heads.
  EXPECT_TRUE(back->at(Id(4)).heads.empty());
  const NoteRecord& g = back->at(Id(1));
  EXPECT_FALSE(g.deleted);
  EXPECT_FALSE(g.canvas);
  EXPECT_TRUE(g.links.empty() && g.tasks.empty());
}

TEST(NoteStates, OtherVersionsAndUndecodableFilesAreRefused) {
  const std::string record = R"({")" + IdHex(1) + R"(":{"path":"a.md"}})";
  auto v3 = ParseStateFile(R"({"version":3,"notes":)" + record + "}");
  ASSERT_FALSE(v3.ok());
  EXPECT_EQ(v3.error().Text(), "the seeded index is version 3; this build reads version 4");
  // The record here is the number 7, which would not decode, yet the error is still the one about
  // the version: the answer for an older file does not depend on its records.
  auto bad_v3 = ParseStateFile(R"({"version":3,"notes":{")" + IdHex(1) + R"(":7}})");
  ASSERT_FALSE(bad_v3.ok());
  EXPECT_EQ(bad_v3.error().Text(), v3.error().Text());
  // In turn: no text, a cut object, an array at the top, "notes" of the wrong kind, and a version
  // written as a string, which does not count as the number 4.
  for (const char* text :
       {"", "{", "[]", R"({"version":4,"notes":[]})", R"({"version":"4","notes":{}})"}) {
    EXPECT_FALSE(ParseStateFile(text).ok()) << text;
  }
}

TEST(NoteStates, OnlyOneWholeJsonValueIsRead) {
  const std::string file = R"({"version":4,"notes":{")" + IdHex(1) + R"(":{"path":"a.md"}}})";
  // White space around the value and a byte order mark before it are passed over. In the last text
  // a NUL after the value ends the reading, so the "x" behind it is not seen as trailing text.
  for (const std::string& text : {file + "\n", " \r\n\t" + file + "  ", "\xEF\xBB\xBF" + file,
                                  file + " " + std::string(3, '\0') + "x"}) {  // a NUL ends it
    auto back = ParseStateFile(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back->at(Id(1)).path, "a.md");
  }
  // This stops just inside the open quotes of a path, so that a case only adds the characters in
  // question and then closes the string and the three objects.
  const std::string cut_path = R"({"version":4,"notes":{")" + IdHex(1) + R"(":{"path":")";
  // The leading NUL shows the other side of the rule above: before the value it leaves nothing to
  // read. The last text opens 200,000 arrays, which a parser with a call per level could not be
  // trusted to survive.
  const std::string refused[] = {
      file + " x",
      file + "{}",
      std::string(1, '\0') + file,
      cut_path + "\xff\"}}}",       // no UTF-8
      cut_path + "\xC0\xAF\"}}}",   // an overlong '/'
      cut_path + R"(\ud800"}}})",   // half a surrogate pair
      cut_path + R"(\udc00x"}}})",  // the other half alone
      cut_path + "a\nb\"}}}",       // a raw control character
      R"({"version":4,"notes":{}, })",
      R"({"version":04,"notes":{}})",
      std::string(200000, '['),  // deep nesting is refused without running out of stack
  };
  for (const std::string& text : refused) {
    auto back = ParseStateFile(text);
    // Only the first 80 bytes are printed, or the nested case would flood the log.
    ASSERT_FALSE(back.ok()) << text.substr(0, 80);
    EXPECT_EQ(back.error().Text(), "the note-state file is not a JSON object");
  }
}

TEST(NoteStates, ValuesAtTheEdgesOfTheirKinds) {
  struct Case {
    std::string fields;  // inside the record, after "path":"a.md"
    bool kept;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The two ends of the int64 range are kept and one past the top is not. 1e3 is refused although
  // it equals 1000, because a number must be written as an integer. A null counts as an absent
  // value, and an unknown field is skipped whatever it holds.
  const std::vector<Case> cases = {
      {R"(,"bodyLen":-9223372036854775808)", true},
      {R"(,"bodyLen":9223372036854775807)", true},
      {R"(,"bodyLen":9223372036854775808)", false},
      {R"(,"bodyLen":1.5)", false},
      {R"(,"bodyLen":1e3)", false},
      {R"(,"bodyLen":"7")", false},
      {R"(,"title":null,"links":[null,["x",null]],"stamp":null)", true},
      {R"(,"title":{"text":"t"})", false},
      {R"(,"links":["x"])", false},
      {R"(,"tasks":[{"line":true}])", false},
      {R"(,"threads":[{"count":"2"}])", false},
      {R"(,"later":{"kept":[1,{"x":null}],"by":"a newer build"})", true},
      {R"(,"later":)" + deep, true},  // passed over without a call per level
  };
  for (const Case& c : cases) {
    const std::string text =
        R"({"version":4,"notes":{")" + IdHex(1) + R"(":{"path":"a.md")" + c.fields + "}}}";
    auto back = ParseStateFile(text);
    ASSERT_TRUE(back.ok()) << c.fields.substr(0, 60) << ": " << back.error().Text();
    // The file itself parses in all these cases; what varies is whether its one record is there.
    EXPECT_EQ(back->contains(Id(1)), c.kept) << c.fields.substr(0, 60);
  }
  auto limits =
      ParseStateFile(R"({"version":4,"notes":{")" + IdHex(1) +
                     R"(":{"path":"a\u00e9\ud83d\ude00\/","bodyLen":-9223372036854775808,)"
                     R"("tasks":[{"line":-3,"text":"x"}],"links":[null,["x",null]]}}})");
  ASSERT_TRUE(limits.ok());
  const NoteRecord& r = limits->at(Id(1));
  EXPECT_EQ(r.path, "a\u00e9\U0001F600/");
  EXPECT_EQ(r.body_len, INT64_MIN);
  ASSERT_EQ(r.tasks.size(), 1u);
  EXPECT_EQ(r.tasks[0].line, 0u) << "a negative line reads as the first";
  // Nulls vanish at both levels: the null link is dropped whole, and the null segment leaves its
  // link with just "x".
  EXPECT_EQ(r.links, (std::vector<LinkSegments>{{"x"}}));
}

TEST(NoteStates, GenerationRestampAndSeeding) {
  NoteStates states;
  NoteRecord r;
  r.path = "a.md";
  r.stamp.dir_mod = 1;
  states.Set(Id(1), r);
  const uint64_t gen = states.Gen();
  vsync::StoreStamp other;
  other.dir_mod = 2;
  // The first call names a stamp the record does not hold and the second an id that is not there;
  // both must leave things alone, or the third would not find the old stamp.
  EXPECT_FALSE(states.Restamp(Id(1), other, other));
  EXPECT_FALSE(states.Restamp(Id(9), r.stamp, other));
  EXPECT_TRUE(states.Restamp(Id(1), r.stamp, other));
  EXPECT_EQ(states.Get(Id(1))->stamp, other);
  // A new stamp alone does not count as a change of the records.
  EXPECT_EQ(states.Gen(), gen);

  NoteRecord trashed = r;
  trashed.path = "t.md";
  trashed.deleted = true;
  NoteRecord placeless;
  RecordMap all{{Id(1), r}, {Id(2), trashed}, {Id(3), placeless}};
  states.Replace(std::move(all));
  EXPECT_GT(states.Gen(), gen);
  Index index;
  // Of the three records only "a.md" qualifies: one has a path but is deleted, the other has no
  // path.
  EXPECT_EQ(states.SeedIndex(index), 1u);
  EXPECT_EQ(index.IDForPath("a.md"), Id(1));
  EXPECT_EQ(states.Paths().size(), 1u);
  states.Forget(Id(1));
  EXPECT_FALSE(states.Get(Id(1)));
}

TEST(NoteRecord, PropertyLinksAreTagsUnderTagsAndWikiLinksElsewhere) {
  struct Case {
    std::string lines;
    std::vector<PropertyLink> want;
  };
  // The key keeps its spelling, "Tags", although it is matched in any case. A lone "#" is no tag
  // name, links under "id" are ignored, and a "#tag" in an ordinary property such as a colour
  // gives nothing.
  const std::vector<Case> cases = {
      {"Tags: \"#a, b  #c\"\n",
       {{"Tags", {"", "#a"}, true}, {"Tags", {"", "#b"}, true}, {"Tags", {"", "#c"}, true}}},
      {"tag: \"#\"\n", {}},
      {"up: [\"[[A]]\", \"see [[B]]\"]\n", {{"up", {"A"}, false}, {"up", {"B"}, false}}},
      {"n: 5\nid: \"[[C]]\"\n", {}},
      {"colour: \"#abc #tag\"\n", {}},
  };
  for (const Case& c : cases) {
    // The head ends right after its closing dashes, without a newline, so these cases also cover
    // the newline that PropertyLinks adds.
    std::vector<PropertyLink> got = PropertyLinks("---\n" + c.lines + "---");
    ASSERT_EQ(got.size(), c.want.size()) << c.lines;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].key, c.want[i].key) << c.lines;
      EXPECT_EQ(got[i].segments, c.want[i].segments) << c.lines;
      EXPECT_EQ(got[i].tag, c.want[i].tag) << c.lines;
    }
  }
  const std::vector<TagField> fields = TagFields("#a, b\t#plan-b");
  ASSERT_EQ(fields.size(), 3u);
  // In "#a, b\t#plan-b" the "b" follows two bytes of "#a", a comma and a blank, hence offset 4;
  // its size leaves out the "#" that was added.
  EXPECT_EQ(fields[1].at, 4u);
  EXPECT_EQ(fields[1].size, 1u);
  EXPECT_EQ(fields[1].tag, "#b");
  EXPECT_EQ(fields[2].tag, "#plan-b");
}

TEST(NoteRecord, DerivedFromADocument) {
  const std::string folder(32, 'c');
  const std::string person(32, 'd');
  auto doc =
      notedoc::New(notedoc::RandomActor(),
                   "# Plan\n- [ ] Ship [[Roadmap]] #launch\n[x](tavry://person/" + person + ")\n",
                   "Projects/Plan.md", folder);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  ASSERT_TRUE(notedoc::SetHead(*doc, "---\nrelated: \"[[Spec]]\"\ntags: [alpha]\nid: x\n---\n"));
  vsync::StoreStamp stamp;
  stamp.dir_mod = 3;
  NoteRecord r = RecordFor(*doc, "Projects/Plan.md", stamp);
  EXPECT_EQ(r.title, "Plan");
  // The document is made with the full path but records only the file name; the folder is held
  // apart by its id.
  EXPECT_EQ(r.recorded_path, "Plan.md");
  EXPECT_TRUE(r.has_folder);
  EXPECT_EQ(r.folder, folder);
  EXPECT_FALSE(r.canvas);
  EXPECT_EQ(r.stamp, stamp);
  EXPECT_EQ(r.heads.size(), 1u);
  EXPECT_GT(r.updated_at, 0);
  // Links of the body come first, then those of the front matter in the order of its entries; "id:
  // x" adds none.
  EXPECT_EQ(r.links,
            (std::vector<LinkSegments>{{"Roadmap"}, {"", "#launch"}, {"Spec"}, {"", "#alpha"}}));
  ASSERT_EQ(r.tasks.size(), 1u);
  // Lines count from 0, and the heading takes the first.
  EXPECT_EQ(r.tasks[0].line, 1u);
  auto body = notedoc::Body(*doc);
  EXPECT_EQ(r.body_len, static_cast<int64_t>(body->size()));

  auto root = notedoc::New(notedoc::RandomActor(), "x", "n.md", "");
  NoteRecord at_root = RecordFor(*root, "n.md", {});
  // A note at the root has a folder whose id is empty. The file therefore carries "hasFolder"
  // without "folder", and reading it back must still give the same record.
  EXPECT_TRUE(at_root.has_folder);
  EXPECT_TRUE(at_root.folder.empty());
  NoteStates states;
  states.Set(Id(1), at_root);
  const std::string text = states.Marshal();
  EXPECT_NE(text.find(R"("hasFolder":true)"), std::string::npos);
  EXPECT_EQ(text.find(R"("folder")"), std::string::npos);
  EXPECT_EQ(ParseStateFile(text)->at(Id(1)), at_root);
}

TEST(ThreadRecords, SummariseEachThreadAndStayBounded) {
  const std::string ana(32, 'a'), bo(32, 'b'), cy(32, 'c');
  auto doc = notedoc::New(notedoc::RandomActor(), "# Plan\nSome text here\n", "Plan.md", "");
  ASSERT_TRUE(doc.ok());
  // A thread whose later comment was deleted: its author still took part.
  const std::string hi = "hi [Cy](tavry-person:" + cy + ")";
  ASSERT_TRUE(notedoc::AddThread(*doc, "t1", std::nullopt, "c1", ana, 100, hi).ok());
  ASSERT_TRUE(
      notedoc::AddComment(*doc, "t1", "c2", bo, 200, "me too [Ana](tavry-person:" + ana + ")")
          .ok());
  ASSERT_TRUE(notedoc::DeleteComment(*doc, "t1", "c2").ok());
  // A suggestion whose only comment is gone: its own time and author are the last.
  notedoc::ProposedEdit edit{
      .base = "", .hunks = {{0, "", "x"}}, .summary = "why", .batch = "b1", .via = ""};
  ASSERT_TRUE(notedoc::AddSuggestionVia(*doc, "s1", std::nullopt, "c3", bo, 300, edit).ok());
  ASSERT_TRUE(notedoc::DeleteComment(*doc, "s1", "c3").ok());

  NoteRecord r = RecordFor(*doc, "Plan.md", {});
  ASSERT_EQ(r.threads.size(), 2u);
  const ThreadRecord& t1 = r.threads[0];
  EXPECT_EQ(t1.id, "t1");
  EXPECT_TRUE(t1.open);
  EXPECT_TRUE(t1.note);
  // Bo stays because he took part, but his deleted comment adds neither its mention of Ana nor its
  // time of 200.
  EXPECT_EQ(t1.participants, (std::vector<std::string>{ana, bo}));
  EXPECT_EQ(t1.mentions, std::vector<std::string>{cy});
  EXPECT_EQ(t1.count, 1);
  EXPECT_EQ(t1.last_at, 100);
  EXPECT_EQ(t1.last_by, ana);
  const ThreadRecord& s1 = r.threads[1];
  EXPECT_TRUE(s1.suggestion);
  EXPECT_EQ(s1.batch, "b1");
  EXPECT_EQ(s1.count, 0);
  // With no live comment left, the time and author are those of the suggestion's opening.
  EXPECT_EQ(s1.last_at, 300);
  EXPECT_EQ(s1.last_by, bo);

  // Whatever a peer writes, a record keeps the newest 1,000 threads and 64 people of each.
  std::string crowd;
  // 70 distinct people are mentioned in one comment, six more than a thread keeps.
  for (int i = 0; i < 70; ++i) {
    crowd += fmt::format("[p](tavry-person:{:032x}) ", i);
  }
  ASSERT_TRUE(notedoc::AddThread(*doc, "t2", std::nullopt, "c4", ana, 400, crowd).ok());
  for (int i = 0; i < 70; ++i) {
    ASSERT_TRUE(notedoc::AddComment(*doc, "t2", fmt::format("r{}", i), fmt::format("{:032x}", i),
                                    500 + i, "ok")
                    .ok());
  }
  // With "t1", "s1" and "t2" this makes 1,001 threads, one over the limit, so the oldest, "t1",
  // falls out and "s1" becomes the first.
  for (int i = 0; i < 998; ++i) {
    ASSERT_TRUE(notedoc::AddThread(*doc, fmt::format("n{:04}", i), std::nullopt,
                                   fmt::format("m{}", i), bo, 1000 + i, "more")
                    .ok());
  }
  r = RecordFor(*doc, "Plan.md", {});
  ASSERT_EQ(r.threads.size(), 1000u);
  EXPECT_EQ(r.threads.front().id, "s1");
  EXPECT_EQ(r.threads.back().id, "n0997");
  const ThreadRecord& t2 = r.threads[1];
  // The starter takes one of the 64 places, which leaves 63 for the 70 commenters.
  EXPECT_EQ(t2.participants.size(), 64u);
  EXPECT_EQ(t2.mentions.size(), 64u);
  // The count is not capped: it is the opening comment and the 70 replies.
  EXPECT_EQ(t2.count, 71);
}

}  // namespace
}  // namespace tavry::reconcile
