#include <gtest/gtest.h>

#include <string>

#include "vsync/session/session.h"
#include "vsync/session/session_test_util.h"

namespace tavry::vsync {
namespace {

using testing::DialledPair;
using testing::kTestVault;
using testing::TwoDevices;

// A peer without a handler is told apart from one whose handler failed; a handler's bytes come
// back whole, also when they are not text.
TEST(ChunkAsks, TheAnswerIsTheHandlersAndAPeerWithoutOneIsToldApart) {
  TwoDevices devices;
  DialledPair pair(*devices.a, devices.a_file.device_id, *devices.b, devices.b_file.device_id,
                   kTestVault);
  ASSERT_TRUE(pair.dialled.ok());
  Session& a = **pair.dialled;
  Session& b = *pair.served;

  EXPECT_TRUE(base::Is(a.AskChunks({}, "keys").error(), ErrNoChunkAnswers));

  const std::string binary("\0\xff answer", 9);
  b.OnChunkAsk([&](std::string_view ask) -> base::Result<std::string> {
    if (ask != "keys") return base::Error::New("no such keys here");
    return binary;
  });
  base::Result<std::string> answered = a.AskChunks({}, "keys");
  ASSERT_TRUE(answered.ok()) << answered.error().Text();
  EXPECT_EQ(*answered, binary);

  base::Result<std::string> refused = a.AskChunks({}, "other");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "no such keys here");
  EXPECT_FALSE(base::Is(refused.error(), ErrNoChunkAnswers));
}

}  // namespace
}  // namespace tavry::vsync
