// Which nodes recovery and the mailbox ask, and one exchange with a node: its errors, its one
// deadline and its cap on an answer.
#include "identity/recovery_node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "cloudproto/message.h"
#include "devnode/node.h"
#include "failure/failure.h"
#include "wsconn/listener.h"

namespace tavry::identity {
namespace {

namespace cp = tavry::cloudproto;

// Builds a vault entry for the node-list tests. A set `forgotten_at` is what takes the entry out
// of the list; the value 5 has no further meaning here.
vsync::VaultEntry Entry(uint8_t id, std::string node, int64_t port, bool forgotten = false) {
  vsync::VaultEntry e;
  e.vault_id = {id};
  e.node = std::move(node);
  e.ws_port = port;
  if (forgotten) e.forgotten_at = 5;
  return e;
}

TEST(RecoverySlots, TheNodesAreTheDefaultThenEachLiveVaultsOnce) {
  reconcile::PersonContext person;
  vsync::PersonSet set;
  EXPECT_TRUE(RecoveryNodes(person, set).empty());
  // Neither entry may contribute: the first is live but names no node, the second names a node but
  // is forgotten.
  set.vaults = {Entry(1, "", 0), Entry(2, "gone.example", 443, true)};
  EXPECT_TRUE(RecoveryNodes(person, set).empty()) << "no node, or only a forgotten one's";

  // The third entry repeats a.example with port 0. The expected list shows that the earlier port,
  // 443, stays and that no second row appears.
  set.vaults = {Entry(1, "a.example", 443), Entry(2, "b.example", 0), Entry(3, "a.example", 0),
                Entry(4, "c.example", 0, true)};
  // A hook that returns an empty address adds nothing, and its port 9 must not turn up in the list
  // either.
  person.SetDefaultNode([] { return reconcile::DefaultNode{"", 9}; });
  EXPECT_EQ(RecoveryNodes(person, set),
            (std::vector<RecoveryNode>{{"a.example", 443}, {"b.example", 0}}));
  // The default is added before the vaults, so b.example moves to the front with port 7, and the
  // vault entry that gives it port 0 is passed over as a duplicate.
  person.SetDefaultNode([] { return reconcile::DefaultNode{"b.example", 7}; });
  EXPECT_EQ(RecoveryNodes(person, set),
            (std::vector<RecoveryNode>{{"b.example", 7}, {"a.example", 443}}));
}

TEST(RecoverySlots, ANamedNodeOrTheDefaultOrNone) {
  reconcile::PersonContext person;
  base::Result<RecoveryNode> none = RecoveryNodeFor(person, "", 0);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(failure::HasCode(none.error(), "recovery.no-node"));
  EXPECT_EQ(none.error().Text(),
            "[recovery.no-node] no cloud node is configured; a phrase needs a node to keep what "
            "it recovers");
  // The flag shows that the hook is not even called when the user names a node; comparing results
  // alone would not prove that.
  bool asked = false;
  person.SetDefaultNode([&] {
    asked = true;
    return reconcile::DefaultNode{"default.example", 8};
  });
  EXPECT_EQ(*RecoveryNodeFor(person, "mine.example", 3), (RecoveryNode{"mine.example", 3}));
  EXPECT_FALSE(asked);
  EXPECT_EQ(*RecoveryNodeFor(person, "", 0), (RecoveryNode{"default.example", 8}));
  // Passing nullptr clears the hook. The call returns something non-null while a hook was
  // installed, and afterwards DefaultNodeHook tests false.
  EXPECT_TRUE(person.SetDefaultNode(nullptr) != nullptr);
  EXPECT_FALSE(person.DefaultNodeHook());
}

TEST(RecoverySlots, AnAnswersErrBecomesAnError) {
  EXPECT_TRUE(RecoveryRespErr("").ok());
  base::Result<void> old = RecoveryRespErr("unknown recovery request");
  ASSERT_FALSE(old.ok());
  EXPECT_TRUE(base::Is(old.error(), ErrNodePredates));
  EXPECT_EQ(old.error().Text(),
            "the node predates second-format recovery phrases: unknown recovery request");
  // Near misses of the one text that counts: a trailing full stop, a capital letter, a leading
  // word. Each must stay an ordinary error with the node's exact text, because the match is on the
  // whole string.
  for (const char* text : {"unknown recovery request.", "Unknown recovery request",
                           "an unknown recovery request", "nothing is claimed at that address"}) {
    base::Result<void> err = RecoveryRespErr(text);
    ASSERT_FALSE(err.ok()) << text;
    EXPECT_FALSE(base::Is(err.error(), ErrNodePredates)) << text;
    EXPECT_EQ(err.error().Text(), text);
  }
}

TEST(RecoverySlots, OneExchangeCarriesTheAnswerWhole) {
  devnode::Options options;
  // The node knows "get" alone, so the "getparts" and "claim" sent below are both answered with
  // the unknown-request text.
  options.faults.recovery_kinds = {"get"};
  auto node = *devnode::Node::Start(options);
  const std::string address = "tcp://" + node->Addresses()[0].second;
  base::Result<cp::RecoveryResp> got = RecoveryExchange(address, 0, {.kind = "get"});
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->err, "");
  base::Result<cp::RecoveryResp> parts = FetchParts(address, 0, {});
  ASSERT_TRUE(parts.ok()) << "the exchange leaves the node's refusal to the caller";
  EXPECT_EQ(parts->err, "unknown recovery request");
  // The same refusal that FetchParts left in the answer becomes an error here, since
  // RecoveryRequest has no answer to hand back.
  base::Result<void> req = RecoveryRequest(address, 0, {.kind = "claim"});
  ASSERT_FALSE(req.ok());
  EXPECT_TRUE(base::Is(req.error(), ErrNodePredates));
  EXPECT_EQ(node->Traffic('V').connections, 3u) << "one connection per exchange";
}

TEST(RecoverySlots, ASilentNodeFailsAtTheDeadline) {
  devnode::Options options;
  options.faults.silent_recovery = true;
  auto node = *devnode::Node::Start(options);
  // The clock starts before the dial, so the measured time covers the whole exchange. Only a lower
  // bound is checked, because a loaded machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  base::Result<cp::RecoveryResp> got =
      RecoveryExchange("tcp://" + node->Addresses()[0].second, 0, {.kind = "get"});
  EXPECT_FALSE(got.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, cp::kRecoveryWait);
}

TEST(RecoverySlots, AnAnswerOverTheCapFails) {
  // Port 0 lets the system pick a free port, which is read back through listener->port() for the
  // dial below.
  auto listener = *wsconn::Listener::Listen("127.0.0.1:0", wsconn::Transport::kTcp, nullptr);
  // The jthread joins in its destructor and is declared after `listener`, so the listener it
  // captures by reference outlives it.
  std::jthread peer([&] {
    base::Result<wsconn::Incoming> incoming = listener->Accept();
    if (!incoming.ok()) return;
    base::Result<std::unique_ptr<base::NetConn>> conn = std::move(*incoming).Open();
    if (!conn.ok()) return;
    // One byte over the cap, sent as a four-byte length with the highest byte first. No body
    // follows, so the exchange has to fail on the announced length alone.
    const uint32_t length = cp::kMaxBody + 1;
    const char head[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                          static_cast<char>(length >> 8), static_cast<char>(length)};
    (void)(*conn)->Write(std::string_view(head, 4));
    std::array<char, 256> sink;
    // Reading until an error keeps this end open while the client looks at the length. Closing at
    // once could show the client a broken connection instead. The loop ends when the client hangs
    // up.
    while ((*conn)->Read(sink).ok()) {
    }
  });
  base::Result<cp::RecoveryResp> got =
      RecoveryExchange("tcp://127.0.0.1:" + std::to_string(listener->port()), 0, {.kind = "get"});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), cp::ErrFrameTooLarge)) << got.error().Text();
}

}  // namespace
}  // namespace tavry::identity
