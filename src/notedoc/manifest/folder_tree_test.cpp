/*
 * Checks which fields the tree and ancestry setters write, and which value wins when copies
 * disagree. Several tests read the stamped texts straight from an entry or plant their own with
 * raw puts, so the stamps are tested as well as the folded result.
 */
#include "notedoc/manifest/folder_tree.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using testing::Cast;
using testing::Concurrently;
using testing::Messages;

const std::string kTop(32, '1');
const std::string kMid(32, '2');
const std::string kLeaf(32, '3');

// Also works where the folder has no entry yet, which lets tests plant fields in an empty
// document.
ObjId TreeEntry(Doc& d, const std::string& folder) {
  return WriteTargetAt(d, {"tree", folder}).value();
}

// The fields each call writes, read from the entry's stored texts.
TEST(FolderTreeTest, WritesOnlyTheFieldsThatDiffer) {
  Doc doc = Doc::New();
  ASSERT_TRUE(SetTreeFolder(doc, kLeaf, "Recipes", {kTop, kMid}, 100).value());
  EXPECT_EQ(ScopeTree(doc).at(kLeaf), (TreeFolder{"Recipes", {kTop, kMid}, true}));
  EXPECT_FALSE(SetTreeFolder(doc, kLeaf, "Recipes", {kTop, kMid}, 200).value());

  // Fetched once and read after later calls, which shows that they write to this same entry.
  ObjId e = TreeEntry(doc, kLeaf);
  ASSERT_TRUE(SetTreeFolder(doc, kLeaf, "Soups", {kTop, kMid}, 300).value());
  EXPECT_EQ(Str(doc, e, "name"), "300@Soups");
  EXPECT_EQ(Str(doc, e, "chain"), "100@" + kTop + "/" + kMid) << "name without chain change";

  EXPECT_FALSE(RetireTreeFolder(doc, kMid, 400).value()) << "not listed";
  ASSERT_TRUE(RetireTreeFolder(doc, kLeaf, 400).value());
  EXPECT_FALSE(RetireTreeFolder(doc, kLeaf, 500).value()) << "already retired";
  EXPECT_FALSE(ScopeTree(doc).at(kLeaf).live);

  ASSERT_TRUE(SetTreeFolder(doc, kLeaf, "Soups", {kTop, kMid}, 600).value());
  EXPECT_EQ(Str(doc, e, "live"), "600@1");
  EXPECT_EQ(Str(doc, e, "name"), "300@Soups") << "a revived folder writes only live";
  ASSERT_TRUE(SetTreeFolder(doc, kLeaf, "Soups", {}, 700).value());
  // The stamp stays with nothing after it, which tells a recorded empty chain from one never
  // recorded.
  EXPECT_EQ(Str(doc, e, "chain"), "700@");
  EXPECT_TRUE(ScopeTree(doc).at(kLeaf).chain.empty());
  // One commit for each of the five calls that returned true; the refused calls add none.
  EXPECT_EQ(Messages(doc), std::vector<std::string>(5, "scope.membership"));
}

TEST(FolderTreeTest, ConcurrentFieldsFollowTheLatestStamp) {
  Doc base = Doc::New();
  ASSERT_TRUE(SetTreeFolder(base, kLeaf, "Recipes", {kTop}, 100).value());
  // The retirement is stored as "300@0" and the other side writes "200@1", so the fold must choose
  // by stamp, whichever side is merged first.
  for (Doc& doc : Concurrently(
           base, [](Doc& d) { (void)RetireTreeFolder(d, kLeaf, 300); },
           [](Doc& d) { d.Put(TreeEntry(d, kLeaf), "live", crdt::NewStr("200@1")); })) {
    EXPECT_FALSE(ScopeTree(doc).at(kLeaf).live) << "the later \"0\" wins";
  }
  // A chain or liveness without a name lists nothing.
  Doc doc = Doc::New();
  // These puts leave an entry that has a record in the fold but no name, which ScopeTree drops.
  doc.Put(TreeEntry(doc, kMid), "live", crdt::NewStr("1@1"));
  doc.Put(TreeEntry(doc, kMid), "chain", crdt::NewStr("1@" + kTop));
  doc.Commit("", 1);
  EXPECT_TRUE(ScopeTree(doc).empty());
}

// forger writes `live` "0" stamped in the year 9999: the owner's next revival still lands, and so
// does a later move of the folder's ancestry.
TEST(FolderTreeTest, ForgedFutureStampsAreOvertaken) {
  Cast cast;
  Doc doc = cast.Holding();
  ASSERT_TRUE(SetTreeFolder(doc, cast.folder, "Shared", {kTop}, 5000).value());
  ASSERT_TRUE(SetFolderAncestry(doc, cast.folder, {kTop}, 5000).value());
  // A raw put skips NextStamp, so the stamp can lie far beyond any time the setters are given
  // here.
  doc.Put(TreeEntry(doc, cast.folder), "live", crdt::NewStr("253402300799999@0"));
  doc.Put(WriteTargetAt(doc, {"folderTree", cast.folder}).value(), "chain",
          crdt::NewStr("253402300799999@" + kMid));
  doc.Commit("forger", 1);
  // Proves that the forged value is in force; otherwise the revival below would show nothing.
  ASSERT_FALSE(ScopeTree(doc).at(cast.folder).live);

  // The time 6000 is far below the kept stamp, so `live` is stamped one above it, as
  // 253402300800000. Name and chain already match and are not rewritten.
  ASSERT_TRUE(SetTreeFolder(doc, cast.folder, "Shared", {kTop}, 6000).value());
  EXPECT_TRUE(ScopeTree(doc).at(cast.folder).live);
  // The forged chain names kMid, so this counts as a change and is stamped above it in the same
  // way.
  ASSERT_TRUE(SetFolderAncestry(doc, cast.folder, {kTop}, 6000).value());
  EXPECT_EQ(FolderAncestry(doc).at(cast.folder), FolderChain{kTop});
}

TEST(FolderTreeTest, Ancestry) {
  Doc doc = Doc::New();
  EXPECT_TRUE(FolderAncestry(doc).empty());
  ASSERT_TRUE(SetFolderAncestry(doc, kLeaf, {}, 100).value()) << "a top-level shared folder";
  EXPECT_EQ(FolderAncestry(doc).at(kLeaf), FolderChain{});
  // Refused now because an empty chain is on record; the same value was accepted above when
  // nothing was.
  EXPECT_FALSE(SetFolderAncestry(doc, kLeaf, {}, 200).value());
  ASSERT_TRUE(SetFolderAncestry(doc, kLeaf, {kTop, kMid}, 300).value());
  EXPECT_FALSE(SetFolderAncestry(doc, kLeaf, {kTop, kMid}, 900).value())
      << "newer time, same chain";
  EXPECT_EQ(FolderAncestry(doc).at(kLeaf), (FolderChain{kTop, kMid}));

  Doc base = Doc::New();
  // Both sides start from an empty document and create `folderTree` themselves, so the fold has to
  // reach across copies to let 500 win over 400.
  for (Doc& merged : Concurrently(
           base, [](Doc& d) { (void)SetFolderAncestry(d, kLeaf, {kTop}, 500); },
           [](Doc& d) { (void)SetFolderAncestry(d, kLeaf, {kMid}, 400); }))
    EXPECT_EQ(FolderAncestry(merged).at(kLeaf), FolderChain{kTop});
}

}  // namespace
}  // namespace tavry::notedoc
