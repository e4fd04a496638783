#include "reconcile/coordinator/cloud_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::reconcile {
namespace {

TEST(CloudSync, AFirstAddressStartsPresenceAndLaterChangesCloseAndKick) {
  CloudSync cloud;
  int started = 0;
  std::vector<std::string> closed;  // the old dialling forms handed over
  cloud.start_presence = [&] { ++started; };
  cloud.address_changed = [&](const std::string& previous) { closed.push_back(previous); };

  cloud.SetCloudURL("  node.example.org \n");
  EXPECT_EQ(cloud.CloudURL(), "node.example.org");
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(closed.empty());  // the first address needs no clean-up
  EXPECT_FALSE(cloud.TakePresenceKick());
  cloud.SetCloudURL("node.example.org ");  // the same again: nothing
  EXPECT_TRUE(closed.empty());
  EXPECT_FALSE(cloud.TakePresenceKick());
  // A bare host is stored as given and dialled in its dialling form.
  EXPECT_EQ(cloud.CloudDial(), "node.example.org:9443");

  cloud.SetCloudURL("tcp://127.0.0.1:9001");
  EXPECT_EQ(closed, std::vector<std::string>{"node.example.org:9443"});
  EXPECT_TRUE(cloud.TakePresenceKick());
  EXPECT_FALSE(cloud.TakePresenceKick());  // one kick at most is queued

  cloud.SetCloudURL("");  // clearing closes and kicks too
  cloud.SetCloudURL("node.example.org");
  EXPECT_EQ(closed,
            (std::vector<std::string>{"node.example.org:9443", "tcp://127.0.0.1:9001", ""}));
  EXPECT_TRUE(cloud.TakePresenceKick());
  EXPECT_EQ(started, 1);  // presence starts once per vault
  EXPECT_TRUE(cloud.CloudStarted());
  EXPECT_EQ(CloudSync().CloudDial(), "");
}

}  // namespace
}  // namespace tavry::reconcile
