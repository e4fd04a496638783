/*
 * Plays the node's side of the service exchanges and checks what the device sees. StartService
 * runs over an in-memory pipe; the other exchanges talk to a ScriptedNode, which is given its
 * answers beforehand and logs the deadlines set on the connection and whether it was closed. The
 * door and the push batches need no connection, and the door takes its times as arguments, so
 * nothing here has to sleep.
 */
#include "cloudproto/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "cloudmux/pipe_test_util.h"
#include "cloudproto/bucket_conn.h"
#include "cloudproto/message.h"
#include "cloudproto/node_test_util.h"

namespace tavry::cloudproto {
namespace {

using std::chrono::seconds;

DeviceID Device(uint8_t fill) {
  DeviceID id;
  id.fill(fill);
  return id;
}

TEST(StartService, WritesTheCodeAloneAndAFailedWriteClosesWithTheCloudPrefix) {
  auto [device, node] = cloudmux::Pipe();
  ASSERT_TRUE(StartService(*device, Service::kPresence).ok());
  char code = 0;
  ASSERT_TRUE(base::ReadFull(*node, std::span<char>(&code, 1)).ok());
  EXPECT_EQ(code, 'R');

  (void)node->Close();
  // With the far end closed the one-byte write fails, which is the path that adds the prefix.
  auto failed = StartService(*device, Service::kPoke);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "cloud: pipe: use of a closed connection");
  // The prefix changes the text only; the pipe's own error can still be recognised underneath.
  EXPECT_TRUE(base::Is(failed.error(), cloudmux::ErrPipeClosed));
}

TEST(SmallServices, TheNodesErrIsTheErrorAndRepeatedPeersComeOnceInTheNodesOrder) {
  // Devices 3 and 1 come twice, and the order is not sorted, so a result sorted by ID or one that
  // kept the last occurrence would fail.
  const std::vector<PeerInfo> listed = {
      {Device(3)}, {Device(1)}, {Device(3)}, {Device(2)}, {Device(1)}};
  const std::vector<PeerInfo> once = {{Device(3)}, {Device(1)}, {Device(2)}};
  {
    ScriptedNode node;
    node.Answer(PresenceResp{listed, ""});
    auto peers = Presence(node.recorded, PresenceReq{});
    ASSERT_TRUE(peers.ok()) << peers.error().Text();
    EXPECT_EQ(*peers, once);
  }
  {
    ScriptedNode node;
    node.Answer(LookupResp{listed, ""});
    auto peers = Lookup(node.recorded, LookupReq{});
    ASSERT_TRUE(peers.ok()) << peers.error().Text();
    EXPECT_EQ(*peers, once);
  }
  {
    ScriptedNode node;
    node.Answer(PokeResp{"no such rendezvous"});
    auto poked = Poke(node.recorded, PokeReq{});
    ASSERT_FALSE(poked.ok());
    EXPECT_EQ(poked.error().Text(), "no such rendezvous");
  }
  {
    ScriptedNode node;
    node.Answer(AnnounceResp{});
    EXPECT_TRUE(Announce(node.recorded, AnnounceReq{}).ok());
  }
}

TEST(TimedServices, EachSetsItsDeadlineAndClearsOrClosesAfter) {
  const auto now = std::chrono::steady_clock::now();
  // One starting time serves all the cases below. A deadline passes when it lies from 0 up to 5
  // seconds beyond the expected wait, so for kPushWait between 15 and 20 seconds after now; the
  // slack covers the time the earlier cases took.
  auto near = [&](base::Deadline at, seconds ahead) {
    return at >= now + ahead && at < now + ahead + seconds(5);
  };
  {
    ScriptedNode node;
    node.Answer(MuxHelloResp{});
    ASSERT_TRUE(MuxHelloExchange(node.recorded).ok());
    // Two entries: the wait set before the hello, then its removal after the answer.
    ASSERT_EQ(node.log().reads.size(), 2u);
    EXPECT_TRUE(near(node.log().reads[0], kMuxHelloWait));
    EXPECT_EQ(node.log().reads[1], base::kNoDeadline);
    EXPECT_FALSE(node.log().closed);
  }
  {
    ScriptedNode node;
    node.Answer(PushResp{"", true});
    auto resp = Push(node.recorded, PushReq{});
    ASSERT_TRUE(resp.ok()) << resp.error().Text();
    EXPECT_TRUE(resp->unavailable);
    // The hello limits reads only, but a push sets its deadline for both directions, so it shows
    // up among the writes too.
    ASSERT_EQ(node.log().writes.size(), 2u);
    EXPECT_TRUE(near(node.log().writes[0], kPushWait));
    EXPECT_EQ(node.log().writes[1], base::kNoDeadline);
  }
  {
    ScriptedNode node;
    node.Answer(RecoveryResp{.err = "unknown recovery request"});
    auto resp = Recovery(node.recorded, RecoveryReq{.kind = "getparts"});
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().Text(),
              "the node predates second-format recovery phrases: unknown recovery request");
    EXPECT_TRUE(base::Is(resp.error(), ErrNodePredatesRecovery));
    // Recovery sets a deadline and doesn't clear it, since closing the connection ends its use.
    EXPECT_TRUE(near(node.log().reads[0], kRecoveryWait));
    EXPECT_TRUE(node.log().closed);
  }
  {
    ScriptedNode node;
    node.Answer(BlobResp{.nonce = {1, 2}});
    node.Answer(BlobResp{.err = "bucket is full"});
    // The bucket takes over the connection, while the log is still read through node afterwards.
    BucketConn bucket(node.TakeRecorded());
    // The probe mark applies to the first exchange alone: reads[0] has the probe's wait and
    // reads[2] the ordinary one.
    bucket.MarkProbe();
    auto first = bucket.Exchange(BlobReq{.kind = "challenge"});
    ASSERT_TRUE(first.ok()) << first.error().Text();
    EXPECT_EQ(first->nonce, (gob::Bytes{1, 2}));
    auto second = bucket.Exchange(BlobReq{.kind = "put"});
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().Text(), "bucket is full");
    const auto& reads = node.log().reads;
    // Two entries for each exchange, one setting and one clearing, even though the second ends in
    // the node's error.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_TRUE(near(reads[0], kBucketProbeWait));
    EXPECT_EQ(reads[1], base::kNoDeadline);
    EXPECT_TRUE(near(reads[2], kBucketWait));
  }
}

TEST(MuxHello, ARefusalClosesTheConnectionAndShutsTheDoorWithALogLine) {
  ScriptedNode node;
  node.Answer(MuxHelloResp{"busy"});
  auto hello = MuxHelloExchange(node.recorded);
  ASSERT_FALSE(hello.ok());
  EXPECT_TRUE(base::Is(hello.error(), ErrMuxRefused));
  EXPECT_EQ(hello.error().Text(), "busy");
  EXPECT_TRUE(node.log().closed);

  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  // The reason is longer than the log will show and ends in a line break. The line must hold the
  // first 1,024 characters in quotes, followed by three dots.
  LogMuxRefused("127.0.0.1:7000", std::string(2000, 'x') + "\n");
  // The sink refers to the local lines, so it is removed before the test can return.
  base::SetLogSink(nullptr);
  ServiceDoor door(kMuxDoorShut);
  const auto now = std::chrono::steady_clock::now();
  EXPECT_TRUE(door.Open(now));
  door.Shut(now);
  // Both sides of the limit: still shut at 599 seconds, open at exactly 600.
  EXPECT_FALSE(door.Open(now + kMuxDoorShut - seconds(1)));
  EXPECT_TRUE(door.Open(now + kMuxDoorShut));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[cloud] the node at 127.0.0.1:7000 refused the multiplexed hello (\"" +
                          std::string(1024, 'x') + "\"...); the door is tried again in 10m0s"),
            std::string::npos);
}

TEST(PushBatches, NamesGoAtMost512ARequestAndANamelessRequestStillGoes) {
  PushReq req{.service = "fcm", .token = "t", .drop = true};
  // A request without names can still carry a drop, so it must not vanish into zero batches.
  EXPECT_EQ(PushBatches(req).size(), 1u);
  req.names.resize(1025);
  // Marking the last of 1,025 names shows that the final batch holds the true end of the list and
  // not a repeat of an earlier stretch.
  req.names.back().device = Device(9);
  auto batches = PushBatches(req);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].names.size(), 512u);
  EXPECT_EQ(batches[1].names.size(), 512u);
  ASSERT_EQ(batches[2].names.size(), 1u);
  EXPECT_EQ(batches[2].names[0].device, Device(9));
  // The fields outside the names must reach the last batch as well as the first.
  EXPECT_EQ(batches[2].service, "fcm");
  EXPECT_TRUE(batches[2].drop);
}

}  // namespace
}  // namespace tavry::cloudproto
