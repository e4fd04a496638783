// A person who lost every device, as they meet it: device A holds a vault of 200 notes that syncs
// with the dev node over TLS and makes a recovery phrase; a new machine with an empty identity
// folder recovers from the twelve words, makes the vault's folder from its entry, opens it and
// syncs every note. Both devices are services of their own over identity folders of their own, in
// this process.
#include <gtest/gtest.h>

#include <string>

#include "base/crypto.h"
#include "tavry/host/paired_devices_test_util.h"

namespace tavry {
namespace {

using testing::kDeviceWait;
using testing::Within;

constexpr int kNotes = 200;

class RecoverOnNewMachine : public testing::PairedDevicesTest {
 protected:
  // Whether A's check of the words says they are A's and lists A's own part; `seen` the answer.
  bool MineWithOwnRow(const std::string& words, std::string& seen) {
    base::Result<appshell::Json> check = a_->svc->recovery().CheckRecoveryPhrase(words, "");
    if (!check.ok()) {
      seen = check.error().Text();
      return false;
    }
    seen = check->dump();
    bool self_row = false;
    for (const appshell::Json& row : (*check)["devices"]) self_row |= row["self"].get<bool>();
    return (*check)["mine"].get<bool>() && self_row;
  }
};

TEST_F(RecoverOnNewMachine, TheWordsBringThePersonTheVaultAndEveryNote) {
  std::shared_ptr<reconcile::Coordinator> a = AWithNotes(kNotes);
  ASSERT_TRUE(a);
  a_->identity->StartPersonMailbox();
  ASSERT_TRUE(Within(kDeviceWait, [&] {
    const PersonRecords set = a_->Set();
    const PersonVault* entry = set.Find(a->VaultId());
    return entry != nullptr && entry->carries_keys && !entry->node.empty();
  })) << "A's set carries the vault's entry with its keys";

  base::Result<std::string> words = a_->svc->recovery().CreateRecoveryPhrase(false);
  ASSERT_TRUE(words.ok()) << words.error().Text();
  std::string check;
  EXPECT_TRUE(MineWithOwnRow(*words, check)) << check;
  const appshell::Json status = a_->svc->recovery().RecoveryStatus();
  EXPECT_TRUE(status["enabled"].get<bool>());
  EXPECT_EQ(status["phrases"][0]["keptAt"], appshell::Json::array({node_.address}));

  // The new machine: an empty identity folder and the configured node.
  b_->identity->StartPersonMailbox();
  base::Result<appshell::Json> recovered = b_->svc->recovery().RecoverWithPhrase(*words, "");
  ASSERT_TRUE(recovered.ok()) << recovered.error().Text();
  EXPECT_EQ((*recovered)["vaults"], 1);
  ASSERT_EQ((*recovered)["lostDevices"].size(), 1u);
  EXPECT_EQ(b_->Roots(), a_->Roots());
  const PersonRecords set = b_->Set();
  const PersonVault* entry = set.Find(a->VaultId());
  ASSERT_NE(entry, nullptr) << "the vault's entry came with the person";
  EXPECT_TRUE(entry->carries_keys);

  base::Result<VaultInfo> opened = b_->svc->known().OpenKnownVault({1}, base::Hex(a->VaultId()));
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  ASSERT_FALSE(opened->path.empty());
  std::shared_ptr<reconcile::Coordinator> b = b_->svc->CoordinatorWait({1}, kCoordinatorWait).coord;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->VaultId(), a->VaultId());
  EXPECT_TRUE(Within(kDeviceWait, [&] { return Holds(*b, kNotes); })) << "every note arrives";

  // The words are still A's person's; the slot now names the new machine's writer.
  base::Result<appshell::Json> after = a_->svc->recovery().CheckRecoveryPhrase(*words, "");
  ASSERT_TRUE(after.ok()) << after.error().Text();
  EXPECT_TRUE((*after)["mine"].get<bool>()) << after->dump();
}

}  // namespace
}  // namespace tavry
