// The assistant's vault part as the host opens a vault: attached, and naming this vault and
// device.
#include "tavry/host/assist_host.h"

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

class AssistHostTest : public testing::HostTest {};

TEST_F(AssistHostTest, AnOpenedVaultHasTheAssistantsPart) {
  ASSERT_TRUE(Svc().opening().OpenPath({}, MadeVault("Notes")).ok());
  auto got = Svc().CoordinatorWait({}, 30s);
  ASSERT_NE(got.coord, nullptr) << got.reason;
  assistvault::AssistVault* assist = assistvault::AssistVault::Of(*got.coord);
  ASSERT_NE(assist, nullptr);
  EXPECT_EQ(assist->SelfDeviceHex(), base::Hex(got.coord->DeviceId()));
  EXPECT_EQ(assist->VaultIDHex(), base::Hex(got.coord->VaultId()));
  EXPECT_TRUE(assist->AssistRelayReachable(assist->SelfDeviceHex()));
}

}  // namespace
}  // namespace tavry
