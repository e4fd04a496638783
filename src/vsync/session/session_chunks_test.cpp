#include <gtest/gtest.h>

#include <future>
#include <string>

#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using testing::DialledPair;
using testing::kTestVault;
using testing::TwoDevices;

// An ask that may come before the served side set its handler is answered once it is; the
// handler's bytes come back whole, also when they are not text, and its failure as its text.
TEST(ChunkAsks, AnAskIsAnsweredByTheHandlerOnceItIsSet) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok());
  Session& a = **pair.dialled;
  Session& b = *pair.served;

  auto early = std::async(std::launch::async, [&] { return a.AskChunks({}, "keys"); });
  const std::string binary("\0\xff answer", 9);
  b.OnChunkAsk([&](std::string_view ask) -> base::Result<std::string> {
    if (ask != "keys") return base::Error::New("no such keys here");
    return binary;
  });
  base::Result<std::string> answered = early.get();
  ASSERT_TRUE(answered.ok()) << answered.error().Text();
  EXPECT_EQ(*answered, binary);

  base::Result<std::string> refused = a.AskChunks({}, "other");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "no such keys here");
  EXPECT_FALSE(base::Is(refused.error(), ErrNoChunkAnswers));
}

}  // namespace
}  // namespace tavry::vsync
