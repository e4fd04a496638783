// Held changes tried again: in dependency order, not while they wait on a change held nowhere,
// and not again while nothing a verdict rests on moved.
#include <gtest/gtest.h>

#include <atomic>

#include "base/crypto.h"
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

}  // namespace
}  // namespace tavry::vsync
