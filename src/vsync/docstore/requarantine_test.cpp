// Held changes tried again: in dependency order, not while they wait on a change held nowhere,
// and not again while nothing a verdict rests on moved.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/crypto.h"
#include "base/mutex.h"
#include "vsync/docstore/docstore.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

const NoteID kNote = NoteN(1);
const DeviceID kWriter = Seq<16>(210);

// Holds every change until `allow` is set; counts the questions it is asked.
class Gate final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override {
    ++asked;
    return allow ? Verdict::kAllow : Verdict::kHold;
  }
  std::atomic<bool> allow{false};
  mutable std::atomic<int> asked{0};
};

struct Arrived {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

class Requarantine : public ::testing::Test {
 protected:
  void SetUp() override {
    v_.keys.Publish(kWriter, writer_.pub);
    v_.store->ingest().SetAuthorizer(&gate_);
    v_.store->ingest().SetClockForTesting([this] { return now_ms_.load(); });
    crdt::Doc doc = crdt::Doc::New();
    Edit(doc, "first", 1);
    ASSERT_TRUE(v_.store->Commit(doc, kNote).ok());
    doc_ = v_.store->Load(kNote)->ForkWithActorId(crdt::NewActorId());
  }

  // The next change of the writer's chain, signed and sealed.
  Arrived Next(const std::string& k) {
    auto before = doc_.Heads();
    Edit(doc_, k, 2);
    crdt::Bytes change = doc_.ChangesSince(before).front();
    const Attribution who{kWriter, Seq<16>(31), {}, false, {}};
    ChunkKey key{kNote, ChangeKeyHash(change)};
    Signature sig = base::Ed25519Sign(writer_.priv.span(), EnvelopeMessage(key, who));
    return {*v_.ring->Seal(kKindChange, EncodeEnvelope(sig, change, who), key), key};
  }
  void Arrive(const Arrived& a) { ASSERT_TRUE(v_.store->ingest().Ingest(a.chunk, a.key).ok()); }
  // How many questions one Requarantine asks.
  int AskedBy() {
    const int before = gate_.asked;
    (void)v_.store->ingest().Requarantine();
    return gate_.asked - before;
  }

  Vault v_;
  vident::DeviceKey writer_ = *vident::NewDeviceKey();
  Gate gate_;
  std::atomic<int64_t> now_ms_{1'000'000};
  crdt::Doc doc_ = crdt::Doc::New();
};

TEST_F(Requarantine, AChainHeldNewestFirstLandsInOnePassParentsFirst) {
  std::vector<Arrived> chain;
  for (int i = 0; i < 6; ++i) chain.push_back(Next("k" + std::to_string(i)));
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Arrive(*it);
  ASSERT_EQ(v_.store->ingest().quarantine().size(), 6u);

  gate_.allow = true;
  const int before = gate_.asked;
  EXPECT_EQ(v_.store->ingest().Requarantine(), std::vector<NoteID>{kNote});
  EXPECT_EQ(gate_.asked - before, 6);  // each asked once: none waited on a held parent
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 0u);
  EXPECT_EQ(Dump(*v_.store->Load(kNote)), "first=1;k0=2;k1=2;k2=2;k3=2;k4=2;k5=2;");
}

TEST_F(Requarantine, AChangeWaitingOnAChangeHeldNowhereIsNotTried) {
  const Arrived lost = Next("lost");
  const Arrived after = Next("after");
  const Arrived later = Next("later");
  Arrive(later);
  Arrive(after);  // `after` waits on `lost`, held nowhere; `later` waits on `after`
  gate_.allow = true;
  EXPECT_EQ(AskedBy(), 0);
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 2u);

  Arrive(lost);  // allowed at once; the two behind it are tried
  EXPECT_EQ(v_.store->ingest().Requarantine(), std::vector<NoteID>{kNote});
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 0u);
}

TEST_F(Requarantine, AFruitlessPassIsNotRepeatedUntilSomethingMovesOrFiveMinutesPass) {
  Arrive(Next("a"));
  EXPECT_EQ(AskedBy(), 1);  // fruitless
  now_ms_ += 299'000;
  EXPECT_EQ(AskedBy(), 0);

  v_.store->ingest().AuthorityMoved();
  EXPECT_EQ(AskedBy(), 1);
  EXPECT_EQ(AskedBy(), 0);

  Arrive(Next("b"));  // a put moves the quarantine's generation
  EXPECT_EQ(AskedBy(), 2);
  EXPECT_EQ(AskedBy(), 0);

  now_ms_ += 300'000;
  EXPECT_EQ(AskedBy(), 2);
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 2u);  // held in their place throughout

  v_.store->ingest().Interrupt();
  v_.store->ingest().AuthorityMoved();
  gate_.allow = true;
  EXPECT_EQ(AskedBy(), 0);  // closing: no pass runs
}

// The first question waits until released, then allows; questions asked meanwhile, as a pass on
// another thread asks them while the first still judges, are told to hold.
class FirstWaits final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override {
    base::MutexLock lock(mu_);
    if (asked_++ > 0) return released_ ? Verdict::kAllow : Verdict::kHold;
    changed_.NotifyAll();
    changed_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return released_; });
    return Verdict::kAllow;
  }
  void AwaitFirst() const {
    base::MutexLock lock(mu_);
    changed_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return asked_ > 0; });
  }
  void Release() const {
    base::MutexLock lock(mu_);
    released_ = true;
    changed_.NotifyAll();
  }

 private:
  mutable base::Mutex mu_;
  mutable base::CondVar changed_;
  mutable int asked_ ABSL_GUARDED_BY(mu_) = 0;
  mutable bool released_ ABSL_GUARDED_BY(mu_) = false;
};

TEST_F(Requarantine, APassAskedForWhileAnotherRunsEndsWithWhatThatOneStored) {
  Arrive(Next("next"));
  FirstWaits judge;
  v_.store->ingest().SetAuthorizer(&judge);
  std::thread other([&] { (void)v_.store->ingest().Requarantine(); });
  judge.AwaitFirst();  // the other thread's pass judges the change, which is still held
  v_.store->ingest().SetPassWaitForTesting([&] { judge.Release(); });
  (void)v_.store->ingest().Requarantine();
  EXPECT_EQ(Dump(*v_.store->Load(kNote)), "first=1;next=2;");
  EXPECT_EQ(v_.store->ingest().quarantine().size(), 0u);
  judge.Release();
  other.join();
}

TEST_F(Requarantine, HeldChangesSayWhoSealedThemAndWhatTheyWaitOn) {
  const Arrived lost = Next("lost");
  const Arrived after = Next("after");
  Arrive(after);
  const ChunkKey keyless{NoteN(5), HashN(5)};
  // Sealed for another note: it does not open under this key, of a note nothing here opens.
  Arrive({*v_.ring->Seal(kKindChange, std::vector<uint8_t>{1, 2, 3}, {kNote, HashN(5)}), keyless});
  const std::vector<HeldChange> held = v_.store->questions().HeldChanges();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].key, after.key);
  EXPECT_EQ(held[0].sealer, "user 1f202122 device d2d3d4d5");
  EXPECT_EQ(held[0].waits_on, Heads{lost.key.hash});
  EXPECT_EQ(held[0].why,
            "it builds on " + ShortHex(lost.key.hash) + ", which is not stored; not in the graph");
  EXPECT_EQ(held[1].sealer, "unsigned");
  EXPECT_EQ(held[1].why, "sealed under a key this device does not hold");
  EXPECT_EQ(v_.store->questions().HeldEdges(kNote),
            (std::map<Hash32, Heads>{{after.key.hash, {lost.key.hash}}}));

  gate_.allow = true;
  Arrive(lost);
  (void)v_.store->ingest().Requarantine();
  gate_.allow = false;
  Arrive(Next("named later"));
  EXPECT_EQ(v_.store->questions().HeldChanges().at(1).why,
            "its author is not a published, active member in the manifest this device holds");
}

TEST_F(Requarantine, CoversWalksBackFromHeadsTheStoreOrTheCallerKnows) {
  const Hash32 first = v_.store->ChunkKeysOf(kNote)->front().hash;
  const Arrived next = Next("next");
  gate_.allow = true;
  Arrive(next);
  const Hash32 lost = HashN(9), unknown = HashN(10);
  ChangeQuestions& q = v_.store->questions();
  using Answer = std::pair<bool, bool>;
  EXPECT_EQ(q.Covers(kNote, first, {next.key.hash}), (Answer{true, true}));
  EXPECT_EQ(q.Covers(kNote, unknown, {next.key.hash}), (Answer{false, true}));
  EXPECT_EQ(q.Covers(kNote, first, {}), (Answer{false, false}));
  EXPECT_EQ(q.Covers(kNote, first, {unknown}), (Answer{false, false}));
  // A head the caller knows, built on a change known nowhere: a "no" is not certain.
  const std::map<Hash32, std::vector<Hash32>> extra = {{unknown, {lost}}};
  EXPECT_EQ(q.CoversWith(kNote, first, {unknown}, extra), (Answer{false, false}));
  EXPECT_EQ(q.CoversWith(kNote, lost, {unknown}, extra), (Answer{true, true}));
  EXPECT_TRUE(q.Holds(NoteN(7), {}));
  EXPECT_TRUE(q.Holds(kNote, {first, next.key.hash}));
  EXPECT_FALSE(q.Holds(kNote, {first, lost}));
}

}  // namespace
}  // namespace tavry::vsync
