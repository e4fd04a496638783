#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <utility>

#include "base/crypto.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kA = NoteN(1);
const NoteID kB = NoteN(2);
const UserID16 kMember = Seq<16>(30);
const UserID16 kOutsider = Seq<16>(90);
const UserID16 kUnjudged = Seq<16>(91);  // the authority answers a verdict the store does not know

// Refuses the outsider, answers 3 for the unjudged user, allows everyone else.
class TestAuthority final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution& who) const override {
    if (who.user == kOutsider) return Verdict::kRefuse;
    if (who.user == kUnjudged) return Verdict(3);
    return Verdict::kAllow;
  }
};

// A device of the vault that may or may not be known to the store under test.
struct Device {
  DeviceID id;
  UserID16 user;
  vident::DeviceKey key = *vident::NewDeviceKey();

  Attribution Who() const { return {id, user, {}, false, {}}; }
  // `body` in an envelope signed by `signing` (this device's own key when null), sealed.
  std::vector<uint8_t> Seal(const ChunkSealer& ring, uint8_t kind, base::ByteSpan body,
                            const ChunkKey& key, const ChunkKey& signed_key,
                            const vident::DeviceKey* signing = nullptr) const {
    const vident::DeviceKey& k = signing ? *signing : this->key;
    Signature sig = base::Ed25519Sign(k.priv.span(), EnvelopeMessage(signed_key, Who()));
    return *ring.Seal(kind, EncodeEnvelope(sig, body, Who()), key);
  }
};

struct Arrived {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

// The change `edit` makes on top of the note as `v` holds it, sealed and signed by `dev`.
Arrived ChangeBy(Vault& v, const Device& dev, const std::string& edit,
                 const vident::DeviceKey* signing = nullptr) {
  crdt::Doc doc = v.store->Load(kA)->ForkWithActorId(crdt::NewActorId());
  auto before = doc.Heads();
  Edit(doc, edit, 7);
  crdt::Bytes change = doc.ChangesSince(before).front();
  ChunkKey key{kA, ChangeKeyHash(change)};
  return {dev.Seal(*v.ring, kKindChange, change, key, key, signing), key};
}

Arrived BaseBy(Vault& v, const Device& dev) {
  crdt::Doc doc = *v.store->Load(kA);
  Edit(doc, "from a base", 1);
  std::vector<uint8_t> record =
      EncodeSnapshotClock(doc.ChangeMetadata(), *doc.Save(), false, std::nullopt);
  ChunkKey signed_key{kA, base::Sha256Parts({record})};
  ChunkKey key{kA, HashN(dev.id[0])};  // a key of its own for each device's base
  return {dev.Seal(*v.ring, kKindSnapshot, record, key, signed_key), key};
}

std::vector<uint8_t> Stored(Vault& v, const ChunkKey& key) { return *v.store->ChunkBytes(key); }

std::string Reason(const std::vector<HeldReason>& held, const ChunkKey& key) {
  for (const HeldReason& h : held) {
    if (h.key == key) return h.why;
  }
  return "";
}

std::string Refusal(Vault& v, const ChunkKey& key) {
  for (const RefusedChunk& r : v.store->ingest().RefusedChunks()) {
    if (r.key == key) return r.why;
  }
  return "";
}

// Whatever arrives, the note reads as it did: each hostile chunk is refused or held with the
// reason why, and nothing of it is stored; the same whether the chunks come one by one or in one
// batch.
void HostileChunks(bool batch) {
  Vault v;
  TestAuthority authority;
  v.store->ingest().SetAuthorizer(&authority);
  std::vector<ChunkKey> bad_signatures;
  v.store->ingest().SetBadSignatureHook(
      [&](const ChunkKey& k, const Attribution&) { bad_signatures.push_back(k); });
  Device member{Seq<16>(210), kMember}, stranger{Seq<16>(220), kMember},
      outsider{Seq<16>(230), kOutsider}, unjudged{Seq<16>(240), kUnjudged};
  for (const Device* d : {&member, &outsider, &unjudged}) v.keys.Publish(d->id, d->key.pub);

  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "title", 1);
  Edit(doc, "body", 2);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  crdt::Doc other = crdt::Doc::New();
  Edit(other, "elsewhere", 3);
  auto other_keys = *v.store->Commit(other, kB);
  const std::string before = Dump(*v.store->Load(kA));
  const ChunkKey old_key = v.store->ChunkKeysOf(kA)->front();
  const int64_t pack_size = v.disk->Stat(PackPath(1))->size;

  auto flipped = ChangeBy(v, member, "flip");
  flipped.chunk[flipped.chunk.size() / 2] ^= 0x04;
  auto truncated = ChangeBy(v, member, "cut");
  truncated.chunk.resize(truncated.chunk.size() / 2);
  Arrived replayed{Stored(v, old_key), old_key};
  Arrived for_other_note{Stored(v, other_keys.front()), {kA, other_keys.front().hash}};

  struct Case {
    const char* name;
    Arrived arrived;
    const char* refused;  // the refusal's text begins so, or
    const char* held;     // the held reason does
  };
  const Case cases[] = {
      {"forged author", ChangeBy(v, member, "forged", &stranger.key),
       "vsync: the author of this change may not write this note: signature does not match", ""},
      {"unknown device", ChangeBy(v, stranger, "unknown"), "", "held until the key of device"},
      {"verdict the store does not know", ChangeBy(v, unjudged, "unjudged"), "",
       "author not yet named"},
      {"author outside the vault", ChangeBy(v, outsider, "outsider"),
       "vsync: the author of this change may not write this note: 5a5b5c5d on note", ""},
      {"snapshot base from a non-member", BaseBy(v, outsider),
       "vsync: the author of this change may not write this note: 5a5b5c5d on note", ""},
      {"snapshot base from an unknown device", BaseBy(v, stranger), "",
       "a snapshot held until the key of device"},
      {"replayed old chunk", replayed, "", ""},
      {"chunk sealed for another note", for_other_note, "vsync: malformed chunk", ""},
      {"truncated chunk", truncated, "vsync: malformed chunk", ""},
      {"bit-flipped chunk", flipped, "vsync: malformed chunk", ""},
      {"chunk of a note not held here",
       {flipped.chunk, {NoteN(5), flipped.key.hash}},
       "",
       "held until the key that opens it arrives"},
  };
  std::vector<base::Result<void>> results;
  if (batch) {
    std::vector<ArrivedChunk> arrived;
    for (const Case& c : cases) arrived.push_back({c.arrived.chunk, c.arrived.key});
    results = v.store->ingest().Ingest(arrived);
  } else {
    for (const Case& c : cases)
      results.push_back(v.store->ingest().Ingest(c.arrived.chunk, c.arrived.key));
  }
  ASSERT_EQ(results.size(), std::size(cases));
  for (size_t i = 0; i < results.size(); ++i) {
    const Case& c = cases[i];
    const base::Result<void>& got = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got.ok(), !*c.refused) << (got.ok() ? "" : got.error().Text());
    EXPECT_TRUE(Refusal(v, c.arrived.key).starts_with(c.refused)) << Refusal(v, c.arrived.key);
    std::string held = Reason(v.store->ingest().HeldChunks(), c.arrived.key);
    EXPECT_TRUE(*c.held ? held.starts_with(c.held) : held.empty()) << held;
    if (c.arrived.key != old_key) {
      EXPECT_FALSE(*v.store->blobs().Has(c.arrived.key));
    }
    EXPECT_EQ(Dump(*v.store->Load(kA)), before);
  }
  EXPECT_EQ(v.disk->Stat(PackPath(1))->size, pack_size);  // the replay wrote nothing
  EXPECT_TRUE(v.store->stale().IsStale(NoteN(5)));
  // The note whose chunk was held got no folder.
  EXPECT_EQ(*v.store->blobs().ListNotes(), (std::vector<NoteID>{kA, kB}));
  EXPECT_EQ(bad_signatures.size(), 1u);

  // Once the stranger's key is published its change lands; its base still waits for a verdict
  // that allows a snapshot into the note (the test authority allows it now).
  v.keys.Publish(stranger.id, stranger.key.pub);
  EXPECT_EQ(v.store->ingest().Requarantine(), std::vector<NoteID>{kA});
  EXPECT_NE(Dump(*v.store->Load(kA)), before);
  EXPECT_EQ(Reason(v.store->ingest().HeldChunks(), cases[2].arrived.key),
            "author not yet named, or a "
            "dependency not yet here");
  EXPECT_TRUE(
      v.store->ingest().Requarantine().empty());  // nothing changed since the fruitless pass
}

TEST(DocStoreIngest, HostileChunksAreRefusedOrHeldAndTheNoteReadsAsBefore) { HostileChunks(false); }

TEST(DocStoreIngest, HostileChunksInOneBatchMeetTheSameFate) { HostileChunks(true); }

// Two devices that hand each other what they committed, through ingest alone, read alike.
TEST(DocStoreIngest, TwoStoresExchangingChunksConverge) {
  Vault a(OwnerRing().ring, 0);
  Vault b(a.ring, 1);
  a.keys.Publish(Seq<16>(201), b.key.pub);
  b.keys.Publish(Seq<16>(200), a.key.pub);
  KnownAuthors a_authority(a.keys), b_authority(b.keys);
  a.store->ingest().SetAuthorizer(&a_authority);
  b.store->ingest().SetAuthorizer(&b_authority);
  // One chunk at a time, or all of them in one batch.
  auto send = [](Vault& from, Vault& to, bool batch) {
    std::vector<ChunkKey> keys = *from.store->ChunkKeysOf(kA);
    std::vector<std::vector<uint8_t>> bytes;
    for (const ChunkKey& k : keys) bytes.push_back(*from.store->ChunkBytes(k));
    std::vector<ArrivedChunk> arrived;
    for (size_t i = 0; i < keys.size(); ++i) arrived.push_back({bytes[i], keys[i]});
    std::vector<base::Result<void>> got;
    if (batch) {
      got = to.store->ingest().Ingest(arrived);
    } else {
      for (const ArrivedChunk& c : arrived)
        got.push_back(to.store->ingest().Ingest(c.chunk, c.key));
    }
    ASSERT_EQ(got.size(), keys.size());
    for (const auto& g : got) ASSERT_TRUE(g.ok()) << g.error().Text();
  };
  crdt::Doc da = crdt::Doc::New();
  Edit(da, "shared", 1);
  ASSERT_TRUE(a.store->Commit(da, kA).ok());
  send(a, b, true);
  crdt::Doc db = b.store->Load(kA)->ForkWithActorId(crdt::NewActorId());
  for (int i = 0; i < 5; ++i) {
    Edit(da, "a" + std::to_string(i), i);
    Edit(db, "b" + std::to_string(i), i);
    ASSERT_TRUE(a.store->Commit(da, kA).ok());
    ASSERT_TRUE(b.store->Commit(db, kA).ok());
  }
  send(b, a, true);
  send(a, b, false);
  EXPECT_EQ(b.store->landed().Landed(), std::vector<NoteID>{kA});
  std::string ra = Dump(*a.store->Load(kA)), rb = Dump(*b.store->Load(kA));
  EXPECT_EQ(ra, rb);
  EXPECT_NE(ra.find("a4=4;"), std::string::npos);
  EXPECT_NE(ra.find("b4=4;"), std::string::npos);
  EXPECT_TRUE(a.store->ingest().RefusedChunks().empty());
  EXPECT_TRUE(a.store->ingest().HeldChunks().empty());
}

// A batch longer than the store checks ahead at once lands whole, each chunk with its result.
TEST(DocStoreIngest, ALongBatchLandsWhole) {
  Vault a(OwnerRing().ring, 0);
  Vault b(a.ring, 1);
  b.keys.Publish(Seq<16>(200), a.key.pub);
  crdt::Doc doc = crdt::Doc::New();
  std::vector<ChunkKey> keys;
  for (int i = 0; i < 1100; ++i) {
    Edit(doc, "k" + std::to_string(i % 7), i);
    keys.push_back(a.store->Commit(doc, kA)->front());
  }
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<ArrivedChunk> arrived;
  for (const ChunkKey& k : keys) bytes.push_back(*a.store->ChunkBytes(k));
  for (size_t i = 0; i < keys.size(); ++i) arrived.push_back({bytes[i], keys[i]});
  std::vector<base::Result<void>> got = b.store->ingest().Ingest(arrived);
  ASSERT_EQ(got.size(), keys.size());
  for (const auto& g : got) ASSERT_TRUE(g.ok()) << g.error().Text();
  EXPECT_EQ(b.store->ChunkKeysOf(kA)->size(), keys.size());
  EXPECT_EQ(Dump(*b.store->Load(kA)), Dump(doc));
}

// Allows everyone; judging the first chunk does what a membership change landing there can do.
class ChangingAuthority final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override {
    if (std::exchange(first_, false)) change_();
    return Verdict::kAllow;
  }
  std::function<void()> change_;
  mutable bool first_ = true;
};

// A ring whose keys can be taken away, as a device revocation does to the scope a note is
// sealed under.
class RevocableRing final : public ChunkSealer {
 public:
  explicit RevocableRing(const ChunkSealer& ring) : ring_(ring) {}
  DeviceID device_id() const override { return ring_.device_id(); }
  base::Result<OpenedChunk> Open(base::ByteSpan sealed, const ChunkKey& key) const override {
    if (revoked_) return ErrNoKeyForNote;
    return ring_.Open(sealed, key);
  }
  base::Result<std::vector<uint8_t>> Seal(uint8_t kind, base::ByteSpan payload,
                                          const ChunkKey& key) const override {
    return ring_.Seal(kind, payload, key);
  }
  uint64_t CapabilityEpoch() const override { return revoked_ ? 2 : 1; }
  std::atomic<bool> revoked_{false};

 private:
  const ChunkSealer& ring_;
};

// What a batch checked ahead of its pipeline is not taken once an earlier chunk of the batch
// changed what the check rested on: a device publishing a new key (the second chunk is signed
// with it and lands) or the ring losing the note's key (the second chunk waits for the key).
// Each chunk meets the fate it meets when the chunks come one by one.
TEST(DocStoreIngest, ABatchChecksAgainWhatAnEarlierChunkOfItChanged) {
  for (bool revoke : {false, true}) {
    for (bool batch : {false, true}) {
      SCOPED_TRACE(std::string(revoke ? "ring revoked" : "key published") +
                   (batch ? ", in one batch" : ", one by one"));
      Vault v;
      RevocableRing ring(*v.ring);
      v.store->ring().UseKeys(ring);
      crdt::Doc doc = crdt::Doc::New();
      Edit(doc, "title", 1);
      ASSERT_TRUE(v.store->Commit(doc, kA).ok());
      Device member{Seq<16>(210), kMember}, rotating{Seq<16>(220), kMember};
      vident::DeviceKey rotated = *vident::NewDeviceKey();
      for (const Device* d : {&member, &rotating}) v.keys.Publish(d->id, d->key.pub);
      ChangingAuthority authority;
      authority.change_ = [&] {
        if (revoke) ring.revoked_ = true;
        if (!revoke) v.keys.Publish(rotating.id, rotated.pub);
      };
      v.store->ingest().SetAuthorizer(&authority);
      Arrived first = ChangeBy(v, member, "first");
      Arrived second = ChangeBy(v, rotating, "second", &rotated);
      std::vector<base::Result<void>> got;
      if (batch) {
        got = v.store->ingest().Ingest({{first.chunk, first.key}, {second.chunk, second.key}});
      } else {
        for (const Arrived* a : {&first, &second}) {
          got.push_back(v.store->ingest().Ingest(a->chunk, a->key));
        }
      }
      ASSERT_EQ(got.size(), 2u);
      for (const auto& g : got) EXPECT_TRUE(g.ok()) << g.error().Text();
      EXPECT_EQ(*v.store->blobs().Has(second.key), !revoke);
      EXPECT_EQ(Reason(v.store->ingest().HeldChunks(), second.key),
                revoke ? "held until the key that opens it arrives" : "");
      EXPECT_TRUE(v.store->ingest().RefusedChunks().empty());
    }
  }
}

TEST(DocStoreIngest, WhatWasLetGoStaysGone) {
  Vault v;
  Device member{Seq<16>(210), kMember};
  v.keys.Publish(member.id, member.key.pub);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "first", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());
  crdt::Doc fork = v.store->Load(kA)->ForkWithActorId(crdt::NewActorId());
  auto heads = fork.Heads();
  Edit(fork, "gone", 1);
  Edit(fork, "after", 2);
  std::vector<crdt::Bytes> changes = fork.ChangesSince(heads);
  ASSERT_EQ(changes.size(), 2u);
  ChunkKey gone{kA, ChangeKeyHash(changes[0])}, after{kA, ChangeKeyHash(changes[1])};
  ASSERT_TRUE(v.store->let_go().LetGo({gone.hash}, false, kA).ok());
  for (const ChunkKey& k : {gone, after}) {
    auto got = v.store->ingest().Ingest(
        member.Seal(*v.ring, kKindChange, k == gone ? changes[0] : changes[1], k, k), k);
    EXPECT_TRUE(got.ok());
    EXPECT_FALSE(*v.store->blobs().Has(k));
  }
  EXPECT_TRUE(v.store->let_go().IsLetGo(after));  // built on what was let go, so let go itself
  EXPECT_TRUE(v.store->ingest().RefusedChunks().empty());
}

// Refuses the outsider; holds every change of the listed hashes until what it builds on is
// stored, as a membership document's trial does, while the writer's standing alone allows it.
class HoldingAuthority final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution& who) const override {
    return who.user == kOutsider ? Verdict::kRefuse : Verdict::kAllow;
  }
  std::optional<Verdict> MayWriteNoteChange(const ChunkKey& key, const Attribution& who,
                                            base::ByteSpan, base::ByteSpan change) const override {
    if (who.user == kOutsider || !holds.contains(key.hash)) return std::nullopt;
    return store->questions().Holds(key.note, *ChangeDeps(change)) ? Verdict::kAllow
                                                                   : Verdict::kHold;
  }
  DocStore* store = nullptr;
  std::set<Hash32> holds;
};

// A change by a device the store now refuses, which a device it allows built on before learning
// of the refusal: once that device's change is held here for it, it is fetched and taken again, so
// this copy takes in what the others did. A change held until its device's key is published
// vouches for nothing: its signature is unchecked.
TEST(DocStoreIngest, ARefusedChangeIsTakenOnceAnAllowedDevicesHeldChangeBuildsOnIt) {
  Vault v;
  HoldingAuthority authority;
  authority.store = v.store.get();
  v.store->ingest().SetAuthorizer(&authority);
  Device member{Seq<16>(210), kMember}, outsider{Seq<16>(230), kOutsider},
      unpublished{Seq<16>(240), kMember};
  for (const Device* d : {&member, &outsider}) v.keys.Publish(d->id, d->key.pub);
  crdt::Doc doc = crdt::Doc::New();
  Edit(doc, "first", 1);
  ASSERT_TRUE(v.store->Commit(doc, kA).ok());

  // Elsewhere: the outsider writes, then an unpublished device and the member build on it.
  crdt::Doc fork = v.store->Load(kA)->ForkWithActorId(crdt::NewActorId());
  const auto heads = fork.Heads();
  Edit(fork, "outsider", 2);
  Edit(fork, "unpublished", 4);
  Edit(fork, "member", 5);
  const std::vector<crdt::Bytes> changes = fork.ChangesSince(heads);
  ASSERT_EQ(changes.size(), 3u);
  std::vector<Arrived> arrived;
  const Device* by[] = {&outsider, &unpublished, &member};
  for (size_t i = 0; i < changes.size(); ++i) {
    ChunkKey key{kA, ChangeKeyHash(changes[i])};
    authority.holds.insert(key.hash);
    arrived.push_back({by[i]->Seal(*v.ring, kKindChange, changes[i], key, key), key});
  }
  const Arrived &x = arrived[0], &unchecked = arrived[1], &built = arrived[2];
  auto ingest = [&](const Arrived& a) { return v.store->ingest().Ingest(a.chunk, a.key); };

  EXPECT_FALSE(ingest(x).ok());
  EXPECT_TRUE(v.store->ingest().RefusedAsBefore(x.key));
  EXPECT_TRUE(ingest(unchecked).ok());
  EXPECT_FALSE(ingest(x).ok());
  EXPECT_TRUE(v.store->ingest().RefusedAsBefore(x.key));

  EXPECT_TRUE(ingest(built).ok());
  EXPECT_FALSE(*v.store->blobs().Has(built.key));
  EXPECT_FALSE(v.store->ingest().RefusedAsBefore(x.key));
  ASSERT_TRUE(ingest(x).ok());
  EXPECT_TRUE(*v.store->blobs().Has(x.key));
  v.store->ingest().Requarantine();
  EXPECT_FALSE(*v.store->blobs().Has(built.key));  // it builds on the unpublished device's change
  v.keys.Publish(unpublished.id, unpublished.key.pub);
  v.store->ingest().Requarantine();
  for (const Arrived* a : {&unchecked, &built}) EXPECT_TRUE(*v.store->blobs().Has(a->key));
  EXPECT_NE(Dump(*v.store->Load(kA)).find("member="), std::string::npos);
}

}  // namespace
}  // namespace tavry::vsync
