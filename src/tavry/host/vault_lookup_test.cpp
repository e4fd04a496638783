// Finding vault folders by vault id, the folders for new replicas, and the folders of vaults taken
// off this device, over real folders in the default vaults folder and among the recent vaults.
#include "tavry/host/vault_lookup.h"

#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;

class VaultLookupTest : public HostTest {
 protected:
  // The base fixture goes first; the vaults folder is then created so that tests can put entries
  // straight into it.
  void SetUp() override {
    HostTest::SetUp();
    here_ = *VaultsDir();
    fs::create_directories(here_);
  }

  // A folder whose keyring names the vault `id` (the keyring of a vault made for the test).
  std::string Keyed(const std::string& path, uint8_t id) {
    // The template vault is made once per test and its keyring kept as text. Each call parses that
    // text anew, so setting one folder's id does not touch another's.
    if (ring_.empty()) ring_ = *base::ReadFile(MadeVault("template") + "/.tavry/keyring.json");
    auto ring = vsync::ParseKeyring(ring_);
    ring->vault_id.fill(id);
    fs::create_directories(path + "/.tavry");
    EXPECT_TRUE(
        atomicfile::WriteFile(path + "/.tavry/keyring.json", vsync::MarshalKeyring(*ring), 0600)
            .ok());
    return path;
  }
  // Writes the revocation record by hand and no keyring. For id 7 the vaultId is "07" sixteen
  // times. The temporary stream closes at the end of its statement, so the record is on disk on
  // return.
  static std::string Removed(const std::string& path, uint8_t id) {
    fs::create_directories(path + "/.tavry");
    vsync::VaultID vault;
    vault.fill(id);
    std::ofstream(path + "/.tavry/revoked.json")
        << R"({"reason":"removed","at":0,"vaultId":")" << base::Hex(vault) << R"(","name":"x"})";
    return path;
  }
  static vsync::VaultID Id(uint8_t b) {
    vsync::VaultID id;
    id.fill(b);
    return id;
  }

  std::string here_;
  std::string ring_;
};

// The refused texts fail for different reasons: 31 and 33 digits are odd counts, 34 digits decode
// to one byte too many, and the last three are 32 characters long but contain an "x", a space or a
// "g".
TEST(ParseVaultHexTest, OnlyThirtyTwoHexDigits) {
  const std::string hex(32, 'a');
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {std::string(16, 'a') + std::string(16, 'b'), true},
      {" \t" + hex + "\n", true},
      {std::string(32, 'A'), true},
      {"", false},
      {hex.substr(1), false},
      {hex + "a", false},
      {hex + "aa", false},
      {"0x" + hex.substr(2), false},
      {hex.substr(0, 16) + " " + hex.substr(17), false},
      {hex.substr(1) + "g", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseVaultHex(c.text).has_value(), c.ok) << '"' << c.text << '"';
  }
  // Checks the value too: 32 times "b" is sixteen bytes of 0xbb.
  vsync::VaultID bb;
  bb.fill(0xbb);
  EXPECT_EQ(ParseVaultHex(std::string(32, 'b')), bb);
}

TEST_F(VaultLookupTest, FindsAVaultAmongRecentVaultsFirstThenInTheVaultsFolder) {
  // Vault 1 lives in two places, here and in A below, so the search order decides which path is
  // returned.
  const std::string recent = Keyed(Folder("elsewhere"), 1);
  Keyed(Folder("unlisted"), 3);  // neither recent nor in the vaults folder
  fs::create_directories(here_ + "/A/.tavry");
  fs::create_directories(here_ + "/B/.tavry");
  Keyed(here_ + "/A", 1);
  Keyed(here_ + "/B", 2);
  // A plain file among the sub-folders, which the search has to pass over.
  std::ofstream(here_ + "/C") << "a file";
  RememberVault(recent);

  EXPECT_EQ(FindVaultByID(Id(1)), recent) << "a recent vault comes first";
  EXPECT_EQ(FindVaultByID(Id(2)), here_ + "/B");
  EXPECT_EQ(FindVaultByID(Id(3)), "");
  EXPECT_EQ(FindVaultByID(Id(0)), "") << "an all-zero keyring names no vault";

  // Overwrites B's keyring with text that does not parse: the folder then names no vault, and the
  // search ends with "" and no error.
  std::ofstream(here_ + "/B/.tavry/keyring.json") << "{broken";
  EXPECT_EQ(FindVaultByID(Id(2)), "");
  // Without the vaults folder, the recent list alone still finds vault 1.
  fs::remove_all(here_);
  EXPECT_EQ(FindVaultByID(Id(1)), recent);
}

TEST_F(VaultLookupTest, FindsARemovedVaultAmongRecentVaults) {
  const std::string gone = Removed(Folder("gone"), 7);
  // Has a record but is never remembered, so the lookup of 8 must miss it.
  Removed(here_ + "/only-here", 8);
  RememberVault(gone);
  EXPECT_EQ(FindRevokedVaultByID(Id(7)), gone);
  EXPECT_EQ(FindRevokedVaultByID(Id(8)), "") << "only recent vaults are searched";
  // The record's id is compared as the lower-case digits it is written in.
  std::ofstream(gone + "/.tavry/revoked.json")
      << R"({"reason":"removed","vaultId":")" << std::string(32, 'F') << R"("})";
  // The id of 0xff bytes is written as 32 times "f", which does not equal the "F" digits in the
  // record.
  EXPECT_EQ(FindRevokedVaultByID(Id(0xff)), "");
}

// Neither function creates anything, so the cases do not affect each other and their order is
// free.
TEST_F(VaultLookupTest, FoldersForVaultsComingBack) {
  fs::create_directories(here_ + "/a-b/.tavry");
  Keyed(Folder("keyed"), 1);
  // A folder with a keyring is a vault in use: nothing to come back to, and its name is taken,
  // hence "Keyed 2".
  fs::create_directories(here_ + "/Keyed/.tavry");
  Keyed(here_ + "/Keyed", 1);
  fs::create_directories(here_ + "/Bare");
  fs::create_directories(here_ + "/Plans");
  // Makes the numbering skip a step: "Plans" and "Plans 2" both exist, so the answer is "Plans 3".
  std::ofstream(here_ + "/Plans 2") << "a file takes the name too";
  std::ofstream(here_ + "/File") << "";

  struct Case {
    std::string name, left_behind, unique;
  } cases[] = {
      {"a/b", "a-b", "a-b 2"},    {" a\\b ", "a-b", "a-b 2"},    {"Keyed", "", "Keyed 2"},
      {"Bare", "Bare", "Bare 2"}, {"Plans", "Plans", "Plans 3"}, {"File", "", "File 2"},
      {"New", "", "New"},         {"  ", "", "Shared Vault"},    {"..", "", "Shared Vault"},
      {".", "", "Shared Vault"},
  };
  // Leaves "" as it is, since it stands for no path; with the prefix it would become the vaults
  // folder itself.
  auto in_here = [&](const std::string& name) { return name.empty() ? name : here_ + "/" + name; };
  for (const Case& c : cases) {
    auto left = LeftBehindVaultPath(c.name);
    ASSERT_TRUE(left.ok()) << c.name;
    EXPECT_EQ(*left, in_here(c.left_behind)) << c.name;
    auto unique = UniqueVaultPath(c.name);
    ASSERT_TRUE(unique.ok()) << c.name;
    EXPECT_EQ(*unique, in_here(c.unique)) << c.name;
  }
}

TEST_F(VaultLookupTest, RemovedVaultsAreListedAndCleared) {
  const std::string in_here = Removed(here_ + "/Old", 1);
  const std::string hidden = Removed(here_ + "/.hidden", 2);
  // Two levels down, so it is listed only because it is remembered below.
  const std::string nested = Removed(here_ + "/deep/Inner", 3);
  const std::string outside = Removed(Folder("Outside"), 4);
  fs::create_directories(here_ + "/Plain/.tavry");
  // Remembered last means listed first: outside comes before nested. in_here is already listed
  // from the vaults folder and is not repeated.
  RememberVault(nested);
  RememberVault(in_here);
  RememberVault(outside);
  EXPECT_EQ(Svc().folders().RemovedVaultPaths(),
            (std::vector<std::string>{hidden, in_here, outside, nested}))
      << "the vaults folder first, then the recent vaults newest first, each once";

  EXPECT_EQ(Svc().folders().ClearRemovedVault(here_ + "/Plain").error().Text(),
            "that vault has not been removed from this device");
  // This path leads back to the vaults folder itself, which has no revocation record and must not
  // be deleted.
  EXPECT_EQ(Svc().folders().ClearRemovedVault(here_ + "/Old/..").error().Text(),
            "that vault has not been removed from this device");

  // Drops the events so far, so that the count of 1 belongs to this clearing alone.
  events_.Clear();
  ASSERT_TRUE(Svc().folders().ClearRemovedVault(in_here).ok());
  EXPECT_FALSE(fs::exists(in_here));
  EXPECT_EQ(events_.Count("vaults:changed"), 1);
  ASSERT_TRUE(Svc().folders().ClearRemovedVault(outside).ok());
  // The trailing slash must not keep the path from matching the remembered one.
  ASSERT_TRUE(Svc().folders().ClearRemovedVault(nested + "/").ok());
  EXPECT_TRUE(fs::exists(outside + "/.tavry/revoked.json")) << "a folder elsewhere stays";
  EXPECT_TRUE(fs::exists(nested)) << "only folders directly in the vaults folder are deleted";
  // Clearing takes a vault off the recent list even where its folder stays on disk.
  EXPECT_EQ(RecentVaults(), std::vector<std::string>{});
  EXPECT_EQ(Svc().folders().RemovedVaultPaths(), std::vector<std::string>{hidden});

  // A vault taken off this device while it is open here.
  const std::string open = MadeVault("Open");
  ASSERT_TRUE(Svc().opening().OpenVault({}, open).ok());
  // The folder now has both a keyring and a revocation record; being open has to win, and the
  // files must remain.
  Removed(open, 5);
  EXPECT_EQ(Svc().folders().ClearRemovedVault(open).error().Text(), "that vault is open");
  EXPECT_TRUE(fs::exists(open + "/.tavry/keyring.json"));
}

}  // namespace
}  // namespace tavry
