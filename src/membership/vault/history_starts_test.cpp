/*
 * Checks which recorded history starts are reported, from the home document and from a shared
 * scope's, and where the answers come from. Write puts raw records into a document, BasesVault
 * runs a real vault with home rights attached, and the last test drives a cache by itself with a
 * loader it can make fail.
 */
#include "membership/vault/history_starts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "membership/vault/home_rights.h"
#include "notedoc/containers.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// One recorded base: under `gen` of the home document's "homeBases", or under the scope
// document's "notes" when `gen` is empty.
struct Recorded {
  std::string gen;
  std::string note;
  std::string base;
  std::string frontier;
};

// Stores the strings unchecked, so a test can record malformed bases and frontiers. The single
// commit at the end covers all rows.
void Write(crdt::Doc& doc, const std::vector<Recorded>& rows) {
  for (const Recorded& r : rows) {
    const crdt::ObjId at = r.gen.empty()
                               ? notedoc::WriteTargetAt(doc, {"notes", r.note}).value()
                               : notedoc::WriteTargetAt(doc, {"homeBases", r.gen, r.note}).value();
    doc.Put(at, "base", crdt::NewStr(r.base));
    doc.Put(at, "frontier", crdt::NewStr(r.frontier));
  }
  doc.Commit("scope.membership", 1);
}

struct BasesVault {
  BasesVault() {
    reconcile::OpenOptions o = reconcile::Fast();
    o.attach = [](reconcile::Coordinator& vault, reconcile::VaultSeams& seams) {
      // No identity is given, since these tests need only the rights' base cache and their way to
      // edit the home document.
      HomeRights::AttachTo(vault, seams, HomeSelf{});
    };
    vault = reconcile::OpenSettled(dir, std::move(o));
    rights = HomeRights::Of(*vault);
  }
  ~BasesVault() { EXPECT_TRUE(vault->Close().ok()); }
  void RecordAtHome(const std::vector<Recorded>& rows) {
    // EditStatements refreshes the membership cache after a change, so the rows can be asked for
    // as soon as this returns.
    ASSERT_TRUE(rights
                    ->EditStatements(std::nullopt,
                                     [&](crdt::Doc& doc) -> base::Result<bool> {
                                       Write(doc, rows);
                                       return true;
                                     })
                    .ok());
  }
  vsync::DocStore& docs() { return reconcile::ScopeStore::Of(*vault); }

  reconcile::TestDir dir;
  std::unique_ptr<reconcile::Coordinator> vault;
  HomeRights* rights = nullptr;
};

vsync::Hash32 Hash(uint8_t b) {
  vsync::Hash32 h{};
  h.fill(b);
  return h;
}

// A recorded base counts only as 32 bytes of hex; its frontier as ParseFrontier reads it. Each
// row's note is looked up alone, through the home document and through a scope's.
TEST(HistoryStarts, OnlyWellFormedBasesAreReportedByEitherQuery) {
  BasesVault v;
  const std::string good = base::Hex(Hash(0xab));
  const std::string heads = vsync::FormatFrontier({Hash(1), Hash(2)});
  struct Case {
    std::string name;
    std::string base;
    std::string frontier;
    bool reported;
    vsync::Heads want_heads = {};
  };
  // Each malformed base differs from the good one in a single way: a digit less, a digit more, or
  // one character that is not hex. The last row shows that a bad frontier does not discard its
  // base; the base is reported with no heads.
  const std::vector<Case> cases = {
      {"a base and its frontier", good, heads, true, {Hash(1), Hash(2)}},
      {"63 digits", good.substr(1), heads, false},
      {"65 digits", good + "a", heads, false},
      {"not hex", "g" + good.substr(1), heads, false},
      {"upper-case hex",
       base::Hex(Hash(0xcd)).replace(0, 2, "CD"),
       heads,
       true,
       {Hash(1), Hash(2)}},
      {"a malformed frontier", good, heads + ",", true},
  };
  std::vector<Recorded> home, shared;
  std::vector<vsync::NoteID> notes;
  for (size_t i = 0; i < cases.size(); ++i) {
    vsync::NoteID note{};
    // Numbered from 1, so the notes have distinct ids and none is all zeroes.
    note[0] = static_cast<uint8_t>(i + 1);
    notes.push_back(note);
    // The same base and frontier go into both documents, so either query can be held to one
    // expectation.
    home.push_back({"3", vsync::NoteHex(note), cases[i].base, cases[i].frontier});
    shared.push_back({"", vsync::NoteHex(note), cases[i].base, cases[i].frontier});
  }
  v.RecordAtHome(home);
  vsync::ScopeID scope{};
  base::RandomBytes(scope);
  // Held, so that its document can be sealed under its key.
  vsync::ScopeKeys keys;
  base::RandomBytes(keys.keys[0].mutable_span());
  v.vault->sync().CurrentKeyring()->SetScopeKeys({{scope, keys}}, nullptr);
  crdt::Doc doc = crdt::Doc::New();
  Write(doc, shared);
  auto committed = v.docs().Commit(doc, vsync::ManifestID(scope));
  ASSERT_TRUE(committed.ok()) << committed.error().Text();

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::vector<vsync::HomeBase> bases = v.rights->Bases().For(notes[i]);
    const std::optional<ScopeStart> start = ScopeStartFor(v.docs(), scope, notes[i]);
    // All the rows sit under generation 3, so a note has at most one home base.
    ASSERT_EQ(bases.size(), c.reported ? 1u : 0u);
    ASSERT_EQ(start.has_value(), c.reported);
    if (!c.reported) continue;
    // Compared as bytes, so the row with upper-case digits must decode to the same hash as
    // lower-case ones would.
    const std::optional<std::vector<uint8_t>> hash = base::FromHex(c.base);
    EXPECT_TRUE(std::equal(hash->begin(), hash->end(), bases[0].key.hash.begin()));
    EXPECT_EQ(bases[0].key.note, notes[i]);
    EXPECT_EQ(bases[0].frontier, c.want_heads);
    EXPECT_EQ(start->base.hash, bases[0].key.hash);
    EXPECT_EQ(start->base.note, notes[i]);
    EXPECT_EQ(start->heads, c.want_heads);
  }
  // The home scope's own id names the fixed home document, which ScopeStartFor never opens.
  EXPECT_FALSE(ScopeStartFor(v.docs(), v.vault->VaultId(), notes[0]));
  // No document was ever committed for this scope, so there is nothing to load.
  EXPECT_FALSE(ScopeStartFor(v.docs(), vsync::ScopeID{9}, notes[0]));
}

// Bases under three home generations give three answers; every answer comes from the cache the
// membership refresh filled, none from a load of the document, and the store's own base check
// asks the same cache.
TEST(HistoryStarts, HomeBasesComeFromTheCacheForEveryGeneration) {
  BasesVault v;
  ASSERT_TRUE(v.vault->edits().CreateNote("Plan.md", "# Plan\n").ok());
  const vsync::NoteID note = *v.vault->notes().NoteIDForPath("Plan.md");
  // The note exists but no base is recorded for it yet, so the store's check has nothing to find
  // held.
  EXPECT_FALSE(v.docs().rounds().BaseHeldFor(note));
  const std::vector<vsync::ChunkKey> stored = v.docs().blobs().List(note).value();
  ASSERT_FALSE(stored.empty());
  // Generation 2 will name a chunk the store really has, while generations 0 and 1 name made-up
  // hashes. One held base is then enough to turn BaseHeldFor true.
  const std::string held = base::Hex(stored.front().hash);
  const std::string heads = vsync::FormatFrontier({Hash(7)});
  v.RecordAtHome({{"0", vsync::NoteHex(note), base::Hex(Hash(1)), heads},
                  {"1", vsync::NoteHex(note), base::Hex(Hash(2)), heads},
                  {"2", vsync::NoteHex(note), held, heads}});

  const std::vector<vsync::HomeBase> bases = v.rights->Bases().For(note);
  ASSERT_EQ(bases.size(), 3u);
  // The answers follow generation order, so the index here equals the generation.
  EXPECT_EQ(bases[0].key.hash, Hash(1));
  EXPECT_EQ(bases[1].key.hash, Hash(2));
  EXPECT_EQ(bases[2].key.hash, stored.front().hash);
  EXPECT_TRUE(v.docs().rounds().BaseHeldFor(note));
  for (int i = 0; i < 100; ++i) (void)v.rights->Bases().For(note);
  // The refresh at attach had already filled the cache, so even the lookups made before the rows
  // were recorded loaded nothing.
  EXPECT_EQ(v.rights->Bases().Loads(), 0);
}

// Before the first fill the cache reads the document it was given, each time.
TEST(HistoryStarts, AnUnfilledCacheLoadsTheDocument) {
  const vsync::NoteID note{5};
  crdt::Doc doc = crdt::Doc::New();
  Write(doc, {{"4", vsync::NoteHex(note), base::Hex(Hash(3)), ""}});
  auto home = std::make_shared<const crdt::Doc>(std::move(doc));
  // The loader holds this by reference, so setting it later makes the next load fail.
  bool fails = false;
  HomeBaseCache cache([&]() -> base::Result<std::shared_ptr<const crdt::Doc>> {
    if (fails) return base::Error::New("unreadable");
    return home;
  });
  EXPECT_EQ(cache.For(note).size(), 1u);
  fails = true;
  EXPECT_TRUE(cache.For(note).empty());
  // One load that succeeded and one that failed; both are counted.
  EXPECT_EQ(cache.Loads(), 2);
  // An empty table still counts as filled: the cached pointer is no longer null, so the answer is
  // empty without a third load.
  cache.Fill({});
  EXPECT_TRUE(cache.For(note).empty());
  EXPECT_EQ(cache.Loads(), 2);
}

}  // namespace
}  // namespace tavry::membership
