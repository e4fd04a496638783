/*
 * Checks the property operations of a note from the outside: an operation runs on an in-memory
 * document, and the test then reads back the head text, the stored "props" map and the list of
 * commit messages. The boolean an operation returns says whether it changed the note, so the tests
 * pair a false result with an unchanged commit count. Later tests go below the operations, writing
 * entry maps or the root "head" key by hand to imitate what another device may have stored. The
 * last ones fork a document, edit both forks and require the merged copies to read alike.
 */
#include "notedoc/props.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notedoc/merge_test_util.h"
#include "notedoc/note.h"

namespace tavry::notedoc {
namespace {

using frontmatter::Entry;
using frontmatter::Kind;
using frontmatter::Scalar;
using frontmatter::Value;
using ::testing::ElementsAre;
using testing::Messages;

// Stores the block through SetHead, so it stays plain head text and no "props" map exists yet. A
// test that needs the entries in the map from the start uses SetFileHead or SetProps instead.
Doc NoteWithHead(std::string_view head) {
  Doc doc = New(RandomActor(), "body", "n.md", "").value();
  SetHead(doc, head);
  return doc;
}

// Needs at least one commit; New makes the first, "create".
std::string LastMessage(const Doc& doc) { return Messages(doc).back(); }

// The order keys of the entries, by key.
std::map<std::string, std::string> OrderKeys(const Doc& doc) {
  // Keyed by property name, so keyless entries such as comments would share the one slot "", and a
  // name present in two copies of the map keeps the key read last.
  std::map<std::string, std::string> out;
  for (ObjId props : MapObjs(doc, kRootObjId, "props")) {
    for (const std::string& id : doc.Keys(props)) {
      ObjId e = MapObjs(doc, props, id).front();
      out[RStr(doc, e, "k")] = RStr(doc, e, "z");
    }
  }
  return out;
}

// The empty raw means the entry has no spelling of its own and is written from its typed value.
Entry Text(std::string key, std::string text) {
  return Entry{.key = std::move(key), .value = Scalar(text), .opaque = false, .raw = ""};
}

// Items are built as kText whatever they look like. Stored items are matched by kind and text
// together, so a fixed kind leaves the text alone to decide whether an item is the same one.
Entry List(std::string key, std::vector<std::string> items) {
  Entry e{.key = std::move(key), .value = Value{Kind::kList, "", {}}, .opaque = false, .raw = ""};
  for (std::string& t : items) e.value.items.push_back(Value{Kind::kText, std::move(t), {}});
  return e;
}

TEST(PropsTest, SetPropAdoptsTheHead) {
  Doc doc = NoteWithHead("---\ntitle: Plan\n---");
  // The first edit has to bring title from the head text into the map before it can add status,
  // otherwise title would be missing from the block written back.
  ASSERT_TRUE(SetProp(doc, "status", Scalar("done")).value());
  std::string want = "---\ntitle: Plan\nstatus: done\n---\n";
  EXPECT_EQ(FileHead(doc), want);
  EXPECT_EQ(Head(doc), std::optional<std::string>(want));
  EXPECT_EQ(RStr(doc, kRootObjId, "propsHead"), want);
  EXPECT_THAT(Messages(doc), ElementsAre("create", "head", "props"));
  // Setting the value already held returns false and commits nothing, so the count stays at the
  // three messages above.
  EXPECT_FALSE(SetProp(doc, "status", Scalar("done")).value());
  EXPECT_EQ(Messages(doc).size(), 3u);
}

TEST(PropsTest, SetPropDropsHandWrittenSpelling) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetFileHead(doc, "---\ncount:   7   # seven\n---").value());
  EXPECT_EQ(FileHead(doc), "---\ncount:   7   # seven\n---\n");
  // The raw line holds both the odd spacing and the trailing comment, so once a new value replaces
  // it neither can remain.
  ASSERT_TRUE(SetProp(doc, "count", Scalar("8")).value());
  EXPECT_EQ(FileHead(doc), "---\ncount: 8\n---\n");
}

TEST(PropsTest, SetPropsWritesOnlyWhatDiffers) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  std::vector<Entry> entries = {Text("a", "1"), Text("b", "2"), Text("c", "3")};
  ASSERT_TRUE(SetProps(doc, entries, true).value());
  EXPECT_FALSE(SetProps(doc, entries, true).value());
  size_t commits = Messages(doc).size();
  std::map<std::string, std::string> keys = OrderKeys(doc);

  ASSERT_TRUE(SetProps(doc, {Text("b", "2"), Text("a", "1"), Text("c", "3")}, true).value());
  std::map<std::string, std::string> swapped = OrderKeys(doc);
  // One new order key is enough to swap two neighbours: if b gets a key below a, then a and c can
  // stay where they are. The sum accepts either of the two moving, but not both, since a needless
  // write could conflict with another device's edit.
  EXPECT_EQ((keys["a"] != swapped["a"]) + (keys["b"] != swapped["b"]), 1);
  EXPECT_EQ(keys["c"], swapped["c"]);
  EXPECT_EQ(FileHead(doc), "---\nb: 2\na: 1\nc: 3\n---\n");
  EXPECT_EQ(Messages(doc).size(), commits + 1);

  // The result is an empty head, not an empty block: the map itself is gone, where a map left with
  // no usable entries would still read as "---\n---\n".
  ASSERT_TRUE(SetProps(doc, {}, false).value());
  EXPECT_TRUE(MapObjs(doc, kRootObjId, "props").empty());
  EXPECT_EQ(FileHead(doc), "");
}

TEST(PropsTest, ListItemsKeepTheirIds) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetProps(doc, {List("tags", {"a", "b"})}, true).value());
  // Maps each item's text to its id, looking only at the first entry and its first "items" map.
  // That suffices while the note has one list and no merge has made a second copy; two items of
  // equal text would collapse into one.
  auto item_ids = [&] {
    std::map<std::string, std::string> out;
    ObjId props = MapObjs(doc, kRootObjId, "props").front();
    ObjId entry = MapObjs(doc, props, doc.Keys(props).front()).front();
    ObjId items = MapObjs(doc, entry, "items").front();
    for (const std::string& id : doc.Keys(items))
      out[RStr(doc, MapObjs(doc, items, id)[0], "v")] = id;
    return out;
  };
  std::map<std::string, std::string> first = item_ids();
  ASSERT_TRUE(SetProps(doc, {List("tags", {"b", "a", "c"})}, true).value());
  std::map<std::string, std::string> second = item_ids();
  EXPECT_EQ(second["a"], first["a"]);
  EXPECT_EQ(second["b"], first["b"]);
  EXPECT_EQ(second.size(), 3u);
  // Matching is by exact text, so "A" does not take over the item of "a": the old item is deleted
  // and a new one gets a fresh id, while b and c are kept.
  ASSERT_TRUE(SetProps(doc, {List("tags", {"b", "A", "c"})}, true).value());
  std::map<std::string, std::string> third = item_ids();
  EXPECT_EQ(third.count("a"), 0u);
  EXPECT_NE(third["A"], first["a"]);
  EXPECT_EQ(PropsFrom(doc)[0].entry.value.items.size(), 3u);
  EXPECT_EQ(PropsFrom(doc)[0].entry.value.items[1].text, "A");
}

TEST(PropsTest, RenameAndMove) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetProps(doc, {Text("a", "1"), Text("b", "2"), Text("c", "3")}, true).value());
  size_t commits = Messages(doc).size();
  // These three calls change nothing: a rename to the same name, a rename onto a taken name, which
  // is an error, and a move of b to before c, where it already stands. None may leave a commit.
  EXPECT_FALSE(RenameProp(doc, "a", "a").value());
  base::Result<bool> clash = RenameProp(doc, "a", "b");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().Text(), "notedoc: the note already has a property by that name");
  EXPECT_FALSE(MoveProp(doc, "b", "c").value());  // already there
  EXPECT_EQ(Messages(doc).size(), commits);

  ASSERT_TRUE(RenameProp(doc, "a", "z").value());
  // An empty target moves the property to the end. From b, c, z the next two moves give c, b, z
  // and then c, z, b, because a target that names no property also means the end.
  ASSERT_TRUE(MoveProp(doc, "z", "").value());
  EXPECT_EQ(FileHead(doc), "---\nb: 2\nc: 3\nz: 1\n---\n");
  ASSERT_TRUE(MoveProp(doc, "c", "b").value());
  ASSERT_TRUE(MoveProp(doc, "b", "nobody").value());
  EXPECT_EQ(FileHead(doc), "---\nc: 3\nz: 1\nb: 2\n---\n");
  ASSERT_TRUE(RemoveProp(doc, "z").value());
  EXPECT_FALSE(RemoveProp(doc, "z").value());
  EXPECT_EQ(FileHead(doc), "---\nc: 3\nb: 2\n---\n");
}

// The opaque refusal comes after the map was adopted from a newer head: nothing of it stays.
TEST(PropsTest, FailedRenameLeavesNothingPending) {
  Doc doc = NoteWithHead("---\nodd: [unclosed\n---");
  base::Result<bool> got = RenameProp(doc, "odd", "even");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "notedoc: this property is kept as written and cannot be renamed here");
  EXPECT_TRUE(MapObjs(doc, kRootObjId, "props").empty());
  // Another operation runs on the same document, so anything the failed rename had left
  // uncommitted could be carried along with it. The peer, built from the recorded changes alone,
  // would then show a "props" map.
  Tombstone(doc, 1);
  Doc peer = Doc::New();
  ASSERT_TRUE(peer.ApplyChangesOrdered(doc.Changes()).ok());
  EXPECT_TRUE(MapObjs(peer, kRootObjId, "props").empty());
  EXPECT_EQ(FileHead(peer), "---\nodd: [unclosed\n---");
}

TEST(PropsTest, IdOnlyChangeCommitsHead) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetProps(doc, {Text("a", "1")}, true).value());
  ASSERT_TRUE(SetProp(doc, "id", Scalar("0123")).value());
  EXPECT_EQ(LastMessage(doc), "head");
  ASSERT_TRUE(SetProp(doc, "a", Scalar("2")).value());
  EXPECT_EQ(LastMessage(doc), "props");
}

TEST(PropsTest, SetFileHeadWithoutBlock) {
  Doc doc = New(RandomActor(), "", "n.md", "").value();
  // Without a block before or after there is nothing to do, so "create" remains the only commit.
  EXPECT_FALSE(SetFileHead(doc, "").value());
  EXPECT_EQ(Messages(doc).size(), 1u);
  ASSERT_TRUE(SetFileHead(doc, "---\na: 1\n---").value());
  ASSERT_TRUE(SetFileHead(doc, "").value());
  EXPECT_TRUE(MapObjs(doc, kRootObjId, "props").empty());
  EXPECT_EQ(FileHead(doc), "");
  EXPECT_FALSE(FileBlock(doc).has_value());
}

// Entry maps written by another device are read leniently, and never forge a key.
TEST(PropsTest, StoredEntriesAreChecked) {
  // Each row gives the fields of one stored entry and the head it must produce. Raw is used only
  // if it parses back to exactly one entry under the same key. "a: 1\nevil: 2" gives two, so raw
  // is discarded and the typed value 1 is written as "a: 1". An opaque or keyless entry has no
  // typed value to fall back on and is dropped whole, as is one whose key is not allowed.
  struct Case {
    std::string name, k, raw, t, v, want_head;
  } cases[] = {
      {"unknown kind reads as text", "a", "", "colour", "red", "---\na: red\n---\n"},
      {"empty kind with key is opaque", "a", "a: [x", "", "", "---\na: [x\n---\n"},
      {"key with line break", "a\nid", "", "text", "x", "---\n---\n"},
      {"key with colon", "a: b", "", "text", "x", "---\n---\n"},
      {"raw smuggling a key", "a", "a: 1\nevil: 2", "number", "1", "---\na: 1\n---\n"},
      {"raw of another key", "a", "evil: 2", "number", "1", "---\na: 1\n---\n"},
      {"keyless raw of two lines", "", "# c\nevil: 2", "", "", "---\n---\n"},
      {"keyless comment", "", "# c", "", "", "---\n# c\n---\n"},
      {"raw with a lone CR", "a", "a: 1\rb: 2", "number", "1", "---\na: 1\n---\n"},
      {"keyless text line", "", "evil: 2", "", "", "---\n---\n"},
      {"value with line break", "a", "", "text", "x\nevil: 2", "---\na: \"x\\nevil: 2\"\n---\n"},
      {"opaque raw smuggling", "a", "a: [x\nevil: 2", "", "", "---\n---\n"},
  };
  for (const Case& c : cases) {
    Doc doc = New(RandomActor(), "", "n.md", "").value();
    // The fields are put one by one because PutEntry derives "t" from a known kind and could not
    // store one such as "colour".
    ObjId props = MapObj(doc, kRootObjId, "props", true)->obj;
    ObjId e = doc.PutObject(props, "0000000000000001", crdt::ObjType::kMap).value();
    doc.Put(e, "z", crdt::NewStr("i"));
    doc.Put(e, "k", crdt::NewStr(c.k));
    doc.Put(e, "raw", crdt::NewStr(c.raw));
    doc.Put(e, "t", crdt::NewStr(c.t));
    doc.Put(e, "v", crdt::NewStr(c.v));
    doc.Commit("props", 1);
    EXPECT_EQ(FileHead(doc), c.want_head) << c.name;
  }
}

TEST(PropsTest, HeadStoredElsewhereIsNewer) {
  Doc base = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetProps(base, {Text("a", "1")}, true).value());
  Doc other = base.Fork();
  // Only "head" is written, as by a device that leaves the map alone. The map still says a: 1, yet
  // the head text must win, and it comes back without a final line break because it is not rebuilt
  // from entries.
  other.Put(kRootObjId, "head", crdt::NewStr("---\nb: 2\n---"));
  other.Commit("head", 2);
  ASSERT_TRUE(base.Merge(other).ok());
  EXPECT_EQ(FileHead(base), "---\nb: 2\n---");
  ASSERT_TRUE(FileBlock(base).has_value());
  EXPECT_EQ(FileBlock(base)->Get("b"), std::optional<std::string>("2"));
  // The edit starts from the newer head, so b is kept and the outdated a does not return.
  ASSERT_TRUE(SetProp(base, "c", Scalar("3")).value());
  EXPECT_EQ(FileHead(base), "---\nb: 2\nc: 3\n---\n");
}

// Two devices turn one property into a list at once, so the entry holds two "items" maps; a later
// edit must reach items in either map.
TEST(PropsTest, ItemsInEveryCopyAreEdited) {
  Doc base = New(RandomActor(), "", "n.md", "").value();
  ASSERT_TRUE(SetProps(base, {Text("t", "x")}, true).ok());
  std::vector<Doc> copies = testing::MergedForks(
      base, [](Doc& d) { (void)SetProps(d, {List("t", {"a"})}, true); },
      [](Doc& d) { (void)SetProps(d, {List("t", {"b"})}, true); });
  ASSERT_EQ(copies.size(), 3u);
  // Keeping a in one round and b in the other means that, whichever "items" map new items go into,
  // one round must keep an item from the other map and one must delete from it.
  for (std::string keep : {"a", "b"}) {
    Doc doc = copies[0].Fork();
    ASSERT_EQ(PropsFrom(doc)[0].entry.value.items.size(), 2u);
    ASSERT_TRUE(SetProps(doc, {List("t", {"c", keep})}, true).value());
    std::vector<Value> items = PropsFrom(doc)[0].entry.value.items;
    ASSERT_EQ(items.size(), 2u) << keep;
    EXPECT_EQ(items[0].text, "c");
    EXPECT_EQ(items[1].text, keep);
  }
}

// Two devices edit the properties of one note; every copy that merged both shows the same block.
TEST(PropsTest, ConflictingCopiesFold) {
  // "same key" lists no lines because either value may win; it only requires the copies to agree.
  struct Case {
    std::string name, head;
    testing::Edit a, b;
    std::vector<std::string> lines;  // the block holds these, in any order
  } cases[] = {
      {"different keys",
       "---\ntitle: T\n---",
       [](Doc& d) { (void)SetProp(d, "a", Scalar("1")); },
       [](Doc& d) { (void)SetProp(d, "b", Scalar("2")); },
       {"title: T", "a: 1", "b: 2"}},
      {"both make the map",
       "",
       [](Doc& d) { (void)SetProp(d, "a", Scalar("1")); },
       [](Doc& d) { (void)SetProp(d, "b", Scalar("2")); },
       {"a: 1", "b: 2"}},
      {"same key",
       "---\nx: 0\n---",
       [](Doc& d) { (void)SetProp(d, "x", Scalar("1")); },
       [](Doc& d) { (void)SetProp(d, "x", Scalar("2")); },
       {}},
      {"list items",
       "---\nt:\n  - a\n  - b\n---",
       [](Doc& d) {
         (void)SetProps(d, {List("t", {"a", "b", "x"})}, true);
       },
       [](Doc& d) {
         (void)SetProps(d, {List("t", {"y", "a", "b"})}, true);
       },
       {"  - y", "  - a", "  - b", "  - x"}},
      {"remove against set",
       "---\nx: 0\ny: 1\n---",
       [](Doc& d) { (void)RemoveProp(d, "x"); },
       [](Doc& d) { (void)SetProp(d, "y", Scalar("2")); },
       {"y: 2"}},
  };
  for (const Case& c : cases) {
    Doc base = New(RandomActor(), "", "n.md", "").value();
    // A head set here puts shared entries into both forks; with none, each fork makes its own
    // "props" map and the merge holds two.
    if (!c.head.empty()) {
      ASSERT_TRUE(SetFileHead(base, c.head).ok());
    }
    std::vector<Doc> copies = testing::MergedForks(base, c.a, c.b);
    ASSERT_EQ(copies.size(), 3u) << c.name;
    std::string head = FileHead(copies[0]);
    for (const std::string& line : c.lines) {
      // The line breaks on both sides make this a whole-line match, so "y: 2" is not found inside
      // "y: 21".
      EXPECT_NE(head.find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line;
    }
    for (Doc& d : copies) {
      EXPECT_EQ(FileHead(d), head) << c.name;
      // The block must also survive saving, loading and one more merge of edits the copy already
      // has.
      Doc again = Doc::Load(d.Save().value()).value();
      ASSERT_TRUE(again.Merge(copies[1]).ok());
      EXPECT_EQ(FileHead(again), head) << c.name;
    }
  }
}

}  // namespace
}  // namespace tavry::notedoc
