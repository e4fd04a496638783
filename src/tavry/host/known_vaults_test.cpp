// Vaults of the person's other devices, pairing and the recovery phrase over a fake person set
// and real vault folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/pair_link.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/service/host_methods.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using appshell::Json;

// Repeats one byte sixteen times, so a small number stands for a whole id and is easy to spot in a
// failed comparison.
std::array<uint8_t, 16> Id(uint8_t b) {
  std::array<uint8_t, 16> id;
  id.fill(b);
  return id;
}
std::string Hex(uint8_t b) { return base::Hex(Id(b)); }

// Leaves `deleted_at` and `forgotten_at` alone, so the entry counts as live until a test sets one
// of them.
PersonVault Entry(uint8_t id, const std::string& name, const std::string& node, bool keys) {
  PersonVault v;
  v.vault_id = Id(id);
  v.name = name;
  v.node = node;
  v.carries_keys = keys;
  return v;
}

PersonDevice Device(uint8_t id, const std::string& name, const std::string& platform) {
  PersonDevice d;
  d.id = Id(id);
  d.name = name;
  d.platform = platform;
  return d;
}

class KnownVaultsTest : public testing::HostTest {
 protected:
  // Binding the host methods lets the tests call them by name with JSON arguments, so argument
  // parsing and result conversion are covered too.
  void SetUp() override {
    HostTest::SetUp();
    BindHostMethods(b_, Svc());
  }
  base::Result<Json> Call(const std::string& name, Json args = Json::array(),
                          appshell::ViewId view = 1) {
    // The result of Find is dereferenced unchecked, so `name` must be a bound method.
    return (*b_.Find(name))(appshell::CallContext{view}, args);
  }
  // Returns an empty string on success, so comparing it with a message also fails when the call
  // unexpectedly goes through.
  std::string ErrorOf(const std::string& name, Json args = Json::array()) {
    auto r = Call(name, std::move(args));
    return r.ok() ? "" : r.error().Text();
  }
  // This device (1), a laptop (2) holding vault 0xa, a revoked device (3).
  void PersonSet(std::vector<PersonVault> vaults) {
    // The fake's records can be read from the host's tasks, so they are replaced under its mutex.
    base::MutexLock lock(identity_->mu);
    identity_->has_set = true;
    identity_->self = Id(1);
    PersonDevice laptop = Device(2, "Laptop", "darwin");
    // The pair is the vault and the device's own id inside that vault.
    laptop.in_vaults = {{Id(0xa), Id(0x2a)}};
    PersonDevice gone = Device(3, "Old phone", "ios");
    // Any nonzero time marks the device revoked. It is the only holder of 0xb, which shows that a
    // revoked holder does not count.
    gone.revoked_at = 5;
    gone.in_vaults = {{Id(0xb), Id(0x3b)}};
    PersonDevice me = Device(1, "This", "linux");
    // Vault 0xc is put off this device, so tests use that id when they need an excluded vault.
    me.excluded = {Id(0xc)};
    // The order matters: tests read this device as `devices[0]` and the laptop as `devices[1]`.
    identity_->records.devices = {me, laptop, gone};
    identity_->records.vaults = std::move(vaults);
  }
  appshell::Bindings b_;
};

TEST_F(KnownVaultsTest, TheVaultsAndDevicesOfThePerson) {
  EXPECT_EQ(*Call("KnownVaults"), Json()) << "no person set: null";
  EXPECT_EQ(*Call("SyncDevices"), Json());
  std::string here = MadeVault("Here");
  RememberVault(here);
  // The id is generated with the vault, so it is read from the keyring file; the entry named
  // "Here" must carry it to match the folder.
  vsync::VaultID here_id =
      vsync::ParseKeyring(*base::ReadFile(here + "/.tavry/keyring.json"))->vault_id;
  PersonVault forgotten = Entry(0xd, "Forgotten", "n", true);
  forgotten.forgotten_at = 9;
  PersonVault local = Entry(0, "Here", "n", true);
  local.vault_id = here_id;
  // One entry per case: fetchable, unnamed and without keys, off this device, forgotten, and
  // already here.
  PersonSet({Entry(0xa, "Work", "relay.example.org", true),
             Entry(0xb, "", "relay.example.org", false),
             Entry(0xc, "Off", "relay.example.org", false), forgotten, local});

  // Vault 0xb has a node but no keys, so it waits, and its only holder is revoked, so it can be
  // forgotten. Vault 0xc also lacks keys, but being off suppresses "waiting". The forgotten and
  // the local vault do not appear.
  EXPECT_EQ(*Call("KnownVaults"), Json::parse(R"([
      {"id": ")" + Hex(0xa) + R"(", "name": "Work", "fetchable": true, "on": ["Laptop"]},
      {"id": ")" + Hex(0xb) + R"(", "name": "Vault", "fetchable": false, "on": [],
       "forgettable": true, "waiting": true},
      {"id": ")" + Hex(0xc) + R"(", "name": "Off", "fetchable": false, "on": [], "off": true,
       "forgettable": true}])"));

  Json devices = *Call("SyncDevices");
  ASSERT_EQ(devices.size(), 2u) << "a revoked device is not listed";
  EXPECT_EQ(devices[0]["isSelf"], true);
  EXPECT_EQ(devices[1]["platform"], "macOS");
  // Five entries less the forgotten one. Unlike KnownVaults, this list keeps the vault that has a
  // folder here.
  ASSERT_EQ(devices[1]["vaults"].size(), 4u);
  EXPECT_EQ(devices[1]["vaults"][0],
            Json({{"id", Hex(0xa)}, {"name", "Work"}, {"held", true}, {"excluded", false}}));
  // The lists follow the order of the set, so index 2 is 0xc, which this device excludes.
  EXPECT_EQ(devices[0]["vaults"][2]["excluded"], true);
  EXPECT_EQ(devices[0]["vaults"][3]["name"], "Here") << "a vault here is named after its folder";

  // The folder here is enough for the refusal, though no device's record in the set lists this
  // vault.
  EXPECT_EQ(ErrorOf("ForgetKnownVault", Json::array({base::Hex(here_id)})),
            "a device of yours still has this vault; take it off there first");
  ASSERT_TRUE(Call("ForgetKnownVault", Json::array({Hex(0xb)})).ok());
  EXPECT_EQ(ErrorOf("ForgetKnownVault", Json::array({"xyz"})), "not a vault id");
}

TEST_F(KnownVaultsTest, AVaultWithoutKeysIsAwaitedAndOpensWhenTheyArrive) {
  PersonVault deleted = Entry(0xe, "Gone", "n", false);
  deleted.deleted_at = 4;
  // Vault 0xc is excluded on this device and must stay first, because its keys are delivered below
  // through `vaults[0]`. The nodeless entry carries keys so that it gets past the key check and
  // reaches the one for the node.
  PersonSet(
      {Entry(0xc, "Work", "relay.example.org", false), deleted, Entry(0xf, "Nodeless", "", true)});
  EXPECT_EQ(ErrorOf("OpenKnownVault", Json::array({"12"})), "not a vault id");
  EXPECT_EQ(ErrorOf("OpenKnownVault", Json::array({Hex(0xe)})), "this vault was deleted");
  EXPECT_EQ(ErrorOf("OpenKnownVault", Json::array({Hex(0xf)})),
            "that vault has no cloud node; open it on the device that has it and give it one in "
            "Vault properties");

  // Window 5 differs from the default window 1, so the event and the binding can be traced to the
  // window that asked.
  auto waited = Call("OpenKnownVault", Json::array({Hex(0xc)}), 5);
  ASSERT_TRUE(waited.ok()) << waited.error().Text();
  // An empty record without an error is the sign that the vault is awaited.
  EXPECT_EQ(*waited, ToJson(VaultInfo{}));
  EXPECT_TRUE(identity_->Copy(&testing::TestIdentity::records).devices[0].excluded.empty())
      << "asking for it takes it off the list";
  EXPECT_EQ(identity_->mailbox_fast, 1);

  // With the keys still missing, this call must leave the vault awaited, or the later ones would
  // find nothing to open.
  Svc().known().PersonChanged();
  EXPECT_EQ(events_.Count("vault:arrived"), 0) << "the keys have not arrived";
  {
    base::MutexLock lock(identity_->mu);
    identity_->records.vaults[0].carries_keys = true;
  }
  // The first call claims the awaited vault and opens it; the second finds the slot empty, so the
  // count below stays at 1.
  Svc().known().PersonChanged();
  Svc().known().PersonChanged();
  ASSERT_EQ(events_.Count("vault:arrived"), 1);
  // The folder takes the entry's name, with no suffix because nothing else in the default vaults
  // folder is called "Work".
  const std::string made = *VaultsDir() + "/Work";
  EXPECT_EQ(events_.Names(5).back(), "vault:arrived");
  EXPECT_EQ(Svc().Rt({5})->root, made) << "the window that asked shows it";
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::materialized), std::vector<std::string>{made});
  EXPECT_EQ(RecentVaults().front(), made);
  auto c = Svc().CoordinatorWait({5}, 60s).coord;
  ASSERT_NE(c, nullptr);
  // The vault's settings are taken in once its store is attached, a moment after the coordinator
  // is there.
  EXPECT_TRUE(reconcile::Eventually([&] {
    return c->sync().cloud().CloudURL() == "relay.example.org";
  })) << "the entry's node is the vault's, not \""
      << c->sync().cloud().CloudURL() << "\"";
}

TEST_F(KnownVaultsTest, TakingTheOpenVaultOffThisDeviceKeepsTheNotes) {
  std::string root = MadeVault("Notes");
  std::ofstream(root + "/a.md") << "# A\n";
  ASSERT_TRUE(Svc().opening().OpenVault({1}, root).ok());
  // Taking the vault off needs its coordinator for the vault id. Without this wait the next line
  // could get the error for no open vault instead of the one for the person set.
  ASSERT_NE(Svc().CoordinatorWait({1}, 60s).coord, nullptr);
  EXPECT_EQ(ErrorOf("TakeVaultOffDevice"), "this build keeps no person set");
  // An empty vault list is enough: the vault is identified by its coordinator, and only this
  // device's identity comes from the set.
  PersonSet({});
  events_.Clear();
  ASSERT_TRUE(Call("TakeVaultOffDevice").ok());
  EXPECT_EQ(events_.Names(1).back(), "vault:closed");
  // The runtime stops after the call has returned, so poll for up to 3000 times 10 ms, about 30
  // seconds.
  for (int i = 0; i < 3000 && Svc().RuntimeByRoot(root) != nullptr; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists(root + "/.tavry"));
  EXPECT_TRUE(fs::exists(root + "/a.md"));
  EXPECT_TRUE(RecentVaults().empty());
  // The runtime is gone by now, so a second attempt is refused before any record changes.
  EXPECT_EQ(ErrorOf("TakeVaultOffThisDevice", Json::array({root})),
            "that vault is not running on this device");
}

TEST_F(KnownVaultsTest, PairingFromThePage) {
  EXPECT_EQ(ErrorOf("PairDevice", Json::array({"not a code!"})), "that is not a pairing code");
  PersonSet({});
  events_.Clear();
  // Spaces around the code are dropped and its letters raised to capitals. The other device named
  // no vault, so the answer is an empty record.
  EXPECT_EQ(*Call("PairDevice", Json::array({" ab2c-xy9z "})), ToJson(VaultInfo{}));
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::paired_at), CloudUrl() + " AB2C-XY9Z")
      << "a bare code pairs through this device's node";
  EXPECT_EQ(events_.Count("person:changed"), 1);

  EXPECT_EQ(*Call("PairsViaCloud"), true);
  // The link names the default node by its host alone.
  setenv("TAVRY_CLOUD_ADDR", kDefaultNode, 1);
  EXPECT_EQ(*Call("StartPairing"), "tavry://pair/AB2C-XY9Z?node=relay.tavry.app");
  // The page tells how long the code stays good from this answer.
  EXPECT_EQ(*Call("PairingCodeLife"), Json({{"ms", 600000}, {"tries", 3}}));
  // The variable belongs to the whole process, so the default node must not stay set for the calls
  // and tests that follow.
  setenv("TAVRY_CLOUD_ADDR", testing::kNoNode, 1);
  EXPECT_FALSE(identity_->Copy(&testing::TestIdentity::pair_first)) << "no vault open: none named";

  // The new device opens the vault the other one named, which it has no keys for yet.
  {
    base::MutexLock lock(identity_->mu);
    // The fake reports this vault as the one to open first, and its entry deliberately carries no
    // keys.
    identity_->join_first = Id(0xc);
    identity_->records.vaults = {Entry(0xc, "Work", "relay.example.org", false)};
  }
  EXPECT_EQ(
      ErrorOf("PairDevice", Json::array({"tavry://pair/AB2C-XY9Z?node=relay.example.org&ws=8443"})),
      "this device holds no key for that vault yet; it arrives from one of your other devices "
      "the next time it syncs");
  // The pairing itself went through with the node from the link; only opening the vault afterwards
  // failed.
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::paired_at), "relay.example.org AB2C-XY9Z");
}

TEST(PairLinkTest, LinksAndCodes) {
  // Text that must be refused has no `want`; the others list code, node, ws port and name. In the
  // second row `tcp` is joined to the node as ":7000", `ws=443` reads as 0, and the decoded name
  // loses its outer spaces.
  struct Case {
    std::string text;
    std::optional<PairLink> want;
  } cases[] = {
      {"ab2c-xy9z", PairLink{"AB2C-XY9Z", "", 0, ""}},
      {"TAVRY://PAIR/ab2c/?node=relay.example.org&tcp=7000&ws=443&name=+Ana%27s+laptop+",
       PairLink{"AB2C", "relay.example.org:7000", 0, "Ana's laptop"}},
      {"tavry://pair/AB2C?ws=8443", PairLink{"AB2C", "", 8443, ""}},
      // Every digit of a slot counts, and the letters typed for them read as the digits (slots
      // hold 0 and 1); a secret holds L and U, and no digit that looks like a letter.
      {"a01c-9z", PairLink{"A01C-9Z", "", 0, ""}},
      {"aoic-lz", PairLink{"A01C-LZ", "", 0, ""}},
      {"tavry://pair/XOl0-9u", PairLink{"X010-9U", "", 0, ""}},
      {"tavry://pair/XOl0", PairLink{"X010", "", 0, ""}},
      {"ab--cd", std::nullopt},
      {"tavry://pair/AB2C?tcp=70000&node=x.org", std::nullopt},
      {"tavry://pair/AB2C?ws=0", std::nullopt},
      {"tavry://pair/AB2C?node=tcp://far.example.org", std::nullopt},  // not in the clear
      {"tavry://pair/AB2C?name=%zz", std::nullopt},
      {"https://pair/AB2C", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePairLink(c.text), c.want) << c.text;
  PairLink link{"ab2c", "tls://relay.example.org:7000", 8443, " Ana's laptop "};
  EXPECT_EQ(PairLinkText(link),
            "tavry://pair/AB2C?node=relay.example.org&tcp=7000&ws=8443&name=Ana%27s+laptop");
  // Parsing returns the tidied values, not the original struct, so the comparison is with a new
  // link.
  EXPECT_EQ(ParsePairLink(PairLinkText(link)),
            (PairLink{"AB2C", "relay.example.org:7000", 8443, "Ana's laptop"}));
}

TEST_F(KnownVaultsTest, RecoveryWithoutTheIdentityCode) {
  // The whole answer is compared, so a field added to the status must be added here as well.
  EXPECT_EQ(*Call("RecoveryStatus"), Json({{"enabled", false},
                                           {"enabledAt", 0},
                                           {"phrases", Json::array()},
                                           {"nodes", nullptr},
                                           {"defaultNode", CloudUrl()},
                                           {"legacy", false},
                                           {"owed", false},
                                           {"localOnly", nullptr},
                                           {"occupied", false}}));
  EXPECT_EQ(*Call("RecoveryCoverage"), Json::array());
  EXPECT_EQ(ErrorOf("CreateRecoveryPhrase", Json::array({false})), ErrNotAvailable.Text());
  EXPECT_EQ(ErrorOf("RecoverWithPhrase", Json::array({"words", "  "})), ErrNotAvailable.Text());
  // This call is refused for a different reason than the two above: the device has no protected
  // keys whose passphrase could be forgotten.
  EXPECT_EQ(ErrorOf("RecoverForgottenPassphrase", Json::array({"words", ""})),
            "this device's keys are not protected");
  // Refused calls must not announce a change to the windows.
  EXPECT_EQ(events_.Count("person:changed"), 0);
}

}  // namespace
}  // namespace tavry
