// Chunks judged without being stored, history taken by its hash, rejections, adoption and a
// note fetched again.
#include "vsync/docstore/chunk_judging.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/crypto.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kNote = NoteN(1);
const UserID16 kWriter = Seq<16>(31), kRefused = Seq<16>(32), kHeld = Seq<16>(33);

// Verdicts by author, a change refused by its hash whoever signs it, and bases refused at will.
class Authority final : public Authorizer {
 public:
  // A refusal by hash wins over the author's standing, so a test can have a change refused even
  // though its author may write.
  Verdict MayWrite(const ChunkKey& key, const Attribution& who) const override {
    if (who.user == kRefused || refused_changes.count(key.hash)) return Verdict::kRefuse;
    return who.user == kHeld ? Verdict::kHold : Verdict::kAllow;
  }
  // Gives the same answer for any note, so a base of an ordinary note passes only because Judge
  // does not ask about it.
  std::optional<Verdict> MayAdoptBase(const ChunkKey&, const Attribution&, base::ByteSpan,
                                      base::ByteSpan) const override {
    return refuse_bases ? Verdict::kRefuse : Verdict::kAllow;
  }
  std::set<Hash32> refused_changes;
  bool refuse_bases = false;
};

// The key pair is made afresh for each author; a device counts as published only once SetUp hands
// its public half to the vault.
struct Author {
  DeviceID device;
  UserID16 user;
  vident::DeviceKey key = *vident::NewDeviceKey();
  Attribution Who() const { return {device, user, {}, false, {}}; }
};

struct Sealed {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

// Every change a test makes with Next extends the one chain in doc_, whether or not the earlier
// ones ever reach the store. The order of the calls therefore decides what builds on what.
class Judging : public ::testing::Test {
 protected:
  void SetUp() override {
    // unknown_ is left out, so its changes meet the rule for a device whose key is not published.
    for (const Author* a : {&writer_, &refused_, &held_}) v_.keys.Publish(a->device, a->key.pub);
    v_.store->ingest().SetAuthorizer(&authority_);
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "first", 1);
    ASSERT_TRUE(v_.store->Commit(doc, kNote).ok());
    // The fork writes under an actor of its own, so its changes are distinct from those the
    // store's document makes.
    doc_ = v_.store->Load(kNote)->ForkWithActorId(crdt::NewActorId());
  }

  // `body` in an envelope signed by `signing` (the author's own key when null), sealed.
  Sealed Seal(const Author& by, uint8_t kind, base::ByteSpan body, const ChunkKey& key,
              const ChunkKey& signed_key, const vident::DeviceKey* signing = nullptr) {
    // With `signing` set, the envelope still names `by` but the signature comes from another key,
    // which is how the tests forge one.
    const vident::DeviceKey& k = signing ? *signing : by.key;
    Signature sig = base::Ed25519Sign(k.priv.span(), EnvelopeMessage(signed_key, by.Who()));
    return {*v_.ring->Seal(kind, EncodeEnvelope(sig, body, by.Who()), key), key};
  }
  // The next change of the shared chain, by `by`.
  Sealed Next(const Author& by, const std::string& k, const vident::DeviceKey* signing = nullptr) {
    auto before = doc_.Heads();
    Edit(doc_, k, 2);
    crdt::Bytes change = doc_.ChangesSince(before).front();
    // The key is taken from the change itself, so changes made here pass the check of a chunk
    // against its key.
    ChunkKey key{kNote, ChangeKeyHash(change)};
    // Kept so that a test can put another author's envelope around the same bytes.
    changes_[key.hash] = change;
    return Seal(by, kKindChange, change, key, key, signing);
  }
  Sealed BaseOf(const NoteID& note, const Author& by) {
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "founder", 1);
    std::vector<uint8_t> record =
        EncodeSnapshotClock(doc.ChangeMetadata(), *doc.Save(), false, std::nullopt);
    // Same hash of the record that the store rebuilds when it checks a base's signature.
    ChunkKey signed_key{note, base::Sha256Parts({record})};
    return Seal(by, kKindSnapshot, record, signed_key, signed_key);
  }
  base::Result<void> Arrive(const Sealed& s) { return v_.store->ingest().Ingest(s.chunk, s.key); }
  bool Stored(const ChunkKey& key) { return *v_.store->blobs().Has(key); }

  Vault v_;
  Authority authority_;
  Author writer_{Seq<16>(210), kWriter}, refused_{Seq<16>(220), kRefused},
      held_{Seq<16>(230), kHeld}, unknown_{Seq<16>(240), kWriter};
  crdt::Doc doc_ = crdt::Doc::New();
  std::map<Hash32, crdt::Bytes> changes_;
};

TEST_F(Judging, JudgesAsIngestWouldAndKeepsNothing) {
  // Only `gone` is let go, and `on_gone` is its direct child. The changes made after them build on
  // `on_gone` or later ones, which are not let go, so that rule catches no other case.
  const Sealed gone = Next(writer_, "gone");
  const Sealed on_gone = Next(writer_, "on gone");
  ASSERT_TRUE(v_.store->let_go().LetGo({gone.key.hash}, false, kNote).ok());
  const vident::DeviceKey stranger = *vident::NewDeviceKey();
  // A change signed for its own key, sealed under another.
  auto before = doc_.Heads();
  Edit(doc_, "misnamed", 2);
  const crdt::Bytes change = doc_.ChangesSince(before).front();
  const ChunkKey real{kNote, ChangeKeyHash(change)}, misnamed{kNote, HashN(77)};
  // The signature is good for the change's real hash, and only the key it is sealed under is
  // wrong.
  const Sealed not_its = Seal(writer_, kKindChange, change, misnamed, real);
  struct Case {
    const char* name;
    Sealed chunk;
    Judgment want;
    // Compared as a prefix of the reason given.
    std::string why;
    // False where the judgment ends before an envelope is read, or where the chunk carries none.
    bool author = true;
  };
  // A braced list is evaluated left to right, so the chain grows in the order of the cases. None
  // of these changes is stored, so no history lifts the holds and refusals. Seq<16>(240) starts
  // with the bytes f0 f1 f2 f3, the short form in the reason for the unknown device.
  std::vector<Case> cases = {
      {"let go", gone, Judgment::kRefused, "let go of here", false},
      {"not its chunk", not_its, Judgment::kRefused, "not the chunk its key names"},
      {"built on let go", on_gone, Judgment::kRefused, "built on what was let go of here"},
      {"bad signature", Next(writer_, "forged", &stranger), Judgment::kRefused,
       "the signature does not verify"},
      {"unknown device", Next(unknown_, "unknown"), Judgment::kHeld,
       "the key of device f0f1f2f3 is not published"},
      {"hold", Next(held_, "held"), Judgment::kHeld,
       "its author is not named yet, or what it builds on is not here"},
      {"refuse", Next(refused_, "refused"), Judgment::kRefused, "its author may not write it"},
      {"allow", Next(writer_, "allowed"), Judgment::kOk, ""},
      {"refused base", BaseOf(kHomeManifestID, writer_), Judgment::kRefused,
       "a starting point naming another founder"},
      {"base of an ordinary note", BaseOf(kNote, writer_), Judgment::kOk, ""},
  };
  // Three bytes that are no envelope are enough here, since a chunk of another kind needs only to
  // open to be judged kOk.
  for (uint8_t kind = 4; kind <= 7; ++kind) {
    const ChunkKey key{kNote, HashN(100 + kind)};
    cases.push_back({"other kind",
                     {*v_.ring->Seal(kind, std::vector<uint8_t>{1, 2, 3}, key), key},
                     Judgment::kOk,
                     "",
                     false});
  }
  // Sealed for kNote but judged under a key of another note, so it already fails to open.
  cases.push_back({"sealed for another note",
                   {Next(writer_, "moved").chunk, {NoteN(9), real.hash}},
                   Judgment::kUnreadable,
                   "vsync: malformed chunk",
                   false});
  authority_.refuse_bases = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JudgedChunk j = v_.store->judging().Judge(c.chunk.key, c.chunk.chunk);
    EXPECT_EQ(j.outcome, c.want);
    EXPECT_TRUE(j.why.starts_with(c.why)) << j.why;
    // An all-zero device means that no author was reported.
    EXPECT_EQ(j.author.device == DeviceID{}, !c.author);
    EXPECT_FALSE(Stored(c.chunk.key));
  }
  // Judging the held and refused cases must leave neither a quarantine entry nor a recorded
  // refusal.
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 0u);
  EXPECT_TRUE(v_.store->ingest().RefusedChunks().empty());
}

// The membership's verifier, which knows whose each device is.
class Vouching final : public Verifier {
 public:
  explicit Vouching(const DeviceKeys& keys) : keys_(keys) {}
  std::optional<PubKey> SigningKey(const DeviceID& device) const override {
    return keys_.SigningKey(device);
  }
  // A device with no entry in `owners` is vouched for as nobody's.
  bool Vouches(const DeviceID& device, const UserID16& user) const override {
    auto it = owners.find(device);
    return it != owners.end() && it->second == user;
  }
  std::map<DeviceID, UserID16> owners;

 private:
  const DeviceKeys& keys_;
};

// A device that signs as another person is refused for its signature, as the receive path
// refuses it, however the rights rules would judge that person.
TEST_F(Judging, ADeviceSigningAsSomebodyElseIsRefusedForItsSignature) {
  Vouching vouching(v_.keys);
  // The envelope will name kWriter, whom the authority allows, and the signing key is the device's
  // published one. Only the mismatch of device and person is left to cause the refusal.
  vouching.owners[writer_.device] = kHeld;  // the device is another person's
  v_.store = std::make_unique<DocStore>(*v_.blobs, *v_.disk, *v_.ring, &v_.signer, &vouching);
  // The store was just replaced, so the authorizer given in SetUp has to be set again.
  v_.store->ingest().SetAuthorizer(&authority_);
  const Sealed forged = Next(writer_, "in another's name");
  const JudgedChunk j = v_.store->judging().Judge(forged.key, forged.chunk);
  EXPECT_EQ(j.outcome, Judgment::kRefused);
  EXPECT_EQ(j.why, "the signature does not verify");
  EXPECT_FALSE(Arrive(forged).ok());
  // The store points at `vouching`, a local, so it has to go before this function returns; the
  // fixture would otherwise keep it longer.
  v_.store.reset();
}

TEST_F(Judging, HistoryOthersBuiltOnIsTakenByItsHash) {
  const Sealed parent = Next(refused_, "parent");
  const Sealed child = Next(writer_, "child");
  const Sealed alone = Next(refused_, "alone");
  // The child is stored before its parent, and this makes the refused author's parent a piece of
  // history. Nothing stored builds on `alone`, by the same author, so it stays refused.
  ASSERT_TRUE(Arrive(child).ok());
  EXPECT_EQ(v_.store->judging().Judge(parent.key, parent.chunk).outcome, Judgment::kOk);
  ASSERT_TRUE(Arrive(parent).ok());
  EXPECT_TRUE(Stored(parent.key));
  EXPECT_FALSE(Arrive(alone).ok());
  EXPECT_FALSE(Stored(alone.key));
  // A copy of a stored change signed by another is not taken over the stored one.
  const std::vector<uint8_t> before = *v_.store->ChunkBytes(child.key);
  for (const Author* by : {&refused_, &unknown_}) {
    // The same change bytes give the same key, so the copies differ from the stored chunk only in
    // their envelope. Arrive reports success, yet the bytes kept are still the first author's.
    const Sealed copy = Seal(*by, kKindChange, changes_[child.key.hash], child.key, child.key);
    ASSERT_TRUE(Arrive(copy).ok());
    EXPECT_EQ(*v_.store->ChunkBytes(child.key), before);
  }
  // A bad signature is refused all the same.
  const vident::DeviceKey stranger = *vident::NewDeviceKey();
  const Sealed forged_parent = Next(refused_, "forged parent", &stranger);
  // Stores a child of the forged change, so its refusal below shows that history does not excuse a
  // bad signature.
  ASSERT_TRUE(Arrive(Next(writer_, "on forged")).ok());
  EXPECT_FALSE(Arrive(forged_parent).ok());
}

TEST_F(Judging, RejectingAChangeTakesWhatWasBuiltOnItAndNothingBefore) {
  // The declarators run in order, so c2 builds on c1 and c3 on c2.
  const Sealed c1 = Next(writer_, "c1"), c2 = Next(writer_, "c2"), c3 = Next(writer_, "c3");
  for (const Sealed* s : {&c1, &c2, &c3}) ASSERT_TRUE(Arrive(*s).ok());
  struct Case {
    const char* name;
    Hash32 rejected;
    std::vector<const Sealed*> gone, kept;
  };
  // The cases share one store and add up: when the first change is rejected, c2 and c3 are already
  // let go, so only c1 is still there to move.
  const Case cases[] = {{"the middle one", c2.key.hash, {&c2, &c3}, {&c1}},
                        {"the first", c1.key.hash, {&c1, &c2, &c3}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(v_.store->judging().Reject(kNote, {c.rejected}).ok());
    for (const Sealed* s : c.gone) {
      EXPECT_FALSE(Stored(s->key));
      EXPECT_TRUE(v_.store->let_go().IsLetGo(s->key));
      EXPECT_TRUE(v_.disk->Stat(kSalvage + "/" + NoteHex(kNote) + "/rejected/chunks").ok());
    }
    for (const Sealed* s : c.kept) EXPECT_TRUE(Stored(s->key));
    EXPECT_EQ(Arrive(c3).ok(), true);  // let go: dropped, not stored again
    EXPECT_FALSE(Stored(c3.key));
  }
  // What is left is the change SetUp committed, which c1 was built on.
  EXPECT_EQ(Dump(*v_.store->Load(kNote)), "first=1;");
}

TEST_F(Judging, RejectedListedLeavesOutWhatTheNodeForgotAndWhatMembershipHolds) {
  crdt::Doc members = crdt::Doc::New();
  Edit(members, "m1", 1);
  const ChunkKey m1 = v_.store->Commit(members, kHomeManifestID)->front();
  Edit(members, "m2", 2);
  ASSERT_TRUE(v_.store->Commit(members, kHomeManifestID).ok());
  const ChunkKey absent{kHomeManifestID, HashN(50)};
  // One hash the membership document stores and one it does not: the first must stay in place, the
  // second is let go.
  ASSERT_TRUE(v_.store->judging().Reject(kHomeManifestID, {m1.hash, absent.hash}).ok());
  EXPECT_EQ(v_.store->ChunkKeysOf(kHomeManifestID)->size(), 2u);
  EXPECT_FALSE(v_.store->let_go().IsLetGo(m1));
  EXPECT_TRUE(v_.store->let_go().IsLetGo(absent));

  const ChunkKey r{kNote, HashN(60)}, other{kNote, HashN(61)};
  // `r` is not stored here either; rejecting it still records the hash, which is what
  // RejectedListed goes by.
  ASSERT_TRUE(v_.store->judging().Reject(kNote, {r.hash}).ok());
  // `nearly` differs from `forgot` in one generation only, to show that all the values have to
  // match.
  const ChunkHead plain{1, 0, 0}, forgot{255, 65535, 65535}, nearly{255, 65535, 1};
  struct Case {
    const char* name;
    std::vector<ChunkHead> heads;
    std::vector<ChunkKey> want;
  };
  // The heads line up with the keys {other, r}, so the second head speaks for r. A single head for
  // two keys is ignored, and r is listed as if no heads had come.
  const Case cases[] = {
      {"no heads", {}, {r}},
      {"forgotten at the node", {plain, forgot}, {}},
      {"not quite forgotten", {plain, nearly}, {r}},
      {"heads that do not match the keys", {forgot}, {r}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChunkKey> got = v_.store->judging().RejectedListed(
        {{kNote, {other, r}}, {kHomeManifestID, {m1, absent}}}, {{kNote, c.heads}});
    std::vector<ChunkKey> want = c.want;
    // Expected in each case because the document does not hold it; m1 is rejected too but stored,
    // so it must not appear.
    want.push_back(absent);
    // Sorted on both sides, so the test does not depend on membership keys being appended after
    // the others.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

TEST_F(Judging, AdoptingARecordJudgesItAsThePersonsOtherDevicesWould) {
  // Opens without trouble, so the error has to come from the check of the kind.
  const Sealed base = BaseOf(kNote, writer_);
  auto snap = v_.store->judging().AdoptChange(base.key, base.chunk);
  ASSERT_FALSE(snap.ok());
  EXPECT_TRUE(snap.error().Text().starts_with("vsync: record")) << snap.error().Text();
  EXPECT_NE(snap.error().Text().find("is not a change"), std::string::npos);

  const Sealed vandal = Next(writer_, "vandal");
  // Refused by hash, since adoption signs the change anew and a refusal tied to its first author
  // would no longer apply.
  authority_.refused_changes.insert(vandal.key.hash);
  auto refused = v_.store->judging().AdoptChange(vandal.key, vandal.chunk);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), ErrNotAllowed)) << refused.error().Text();
  EXPECT_FALSE(Stored(vandal.key));

  const Sealed kept = Next(held_, "kept");  // held for its author; adopted, it is this device's
  ASSERT_TRUE(v_.store->judging().AdoptChange(kept.key, kept.chunk).ok());
  EXPECT_TRUE(v_.store->questions().Holds(kNote, {kept.key.hash}));
  // The author is now the vault's own device, not the one that first signed the change.
  EXPECT_EQ(v_.store->ingest().AuthorOf(kept.key)->device, Seq<16>(200));
}

TEST_F(Judging, SettingAsideNeedsASalvageFolderUnlessThereIsNothingToSetAside) {
  v_.store->SetSalvage(nullptr);
  EXPECT_TRUE(v_.store->judging().SetAsideBases(kHomeManifestID, {}).ok());
  // The chunk need not exist: the salvage folder is looked up before anything is moved, so the
  // call ends there.
  auto failed = v_.store->judging().SetAsideBases(kHomeManifestID, {{kHomeManifestID, HashN(1)}});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(base::Is(failed.error(), ErrCannotSetAside));
}

}  // namespace
}  // namespace tavry::vsync
