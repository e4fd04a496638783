// The assistant's settings through the method table over a real vault owned by this person: the
// rows of the state, keys, the vault's order and choices, sharing that follows the switch, and
// saves from many windows at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "assistvault/assist_vault.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;

// Opens one vault with a single note and keeps its coordinator and its assistant part, so that a
// test can compare what the methods answer with what the vault's records hold.
class AssistSettingsTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    // A fatal assertion inside a helper returns from that helper only; the wrapper makes SetUp
    // stop as well, before it asks for the coordinator of a vault that did not open.
    ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\nthe plan\n"}}));
    coord_ = Svc().CoordinatorOf({1});
    ASSERT_NE(coord_, nullptr);
    part_ = assistvault::AssistVault::Of(*coord_);
    ASSERT_NE(part_, nullptr);
  }

  // Answers the id the method gives back: a new one when the endpoint carries none, else the id it
  // came with. The default empty key leaves a stored key alone.
  std::string Save(const Json& endpoint, const std::string& key = "") {
    return Ok("SaveAssistEndpoint", {endpoint, key}).get<std::string>();
  }
  // Looks at what the vault offers, not at the device's settings, so it shows whether a change of
  // sharing reached the vault.
  bool Offered(const std::string& id) {
    for (const assist::Shared& s : part_->AssistOffer().shared) {
      if (s.endpoint.id == id) return true;
    }
    return false;
  }
  // Reads the settings directory directly, since the page's answers carry no key. An empty text
  // means the endpoint exists without a key, which differs from there being no endpoint.
  static std::string StoredKey(const std::string& id) {
    const assist::Device d = assist::LoadDevice(*SettingsDir()).device;
    const assist::Endpoint* e = d.FindEndpoint(id);
    return e ? e->key : "(no endpoint)";
  }

  std::shared_ptr<reconcile::Coordinator> coord_;
  assistvault::AssistVault* part_ = nullptr;
};

// Neither sample has an id, so each plain save of one adds another endpoint. This one has a
// loopback address and its row counts as local; kHosted counts as remote.
const Json kLocal = {
    {"name", "Home"}, {"kind", "llamacpp"}, {"baseURL", "http://127.0.0.1:9/v1"}, {"model", "m"}};
const Json kHosted = {{"name", "Hosted"},
                      {"kind", "openai"},
                      {"baseURL", "https://api.example.invalid/v1"},
                      {"model", "gpt"}};

TEST_F(AssistSettingsTest, RowsOrderKeysAndBlocking) {
  const std::string local = Save(kLocal);
  const std::string hosted = Save(kHosted, "  Bearer sk-one ");
  EXPECT_EQ(StoredKey(hosted), "sk-one");
  Json again = kHosted;
  // With the id set the save replaces the endpoint; without it a further one would be added and
  // the row count below would be 4.
  again["id"] = hosted;
  again["name"] = "Hosted two";
  EXPECT_EQ(Save(again), hosted);
  EXPECT_EQ(StoredKey(hosted), "sk-one");  // an empty key keeps the stored one

  // A record this person shared from another device, served by that device.
  const std::string other_device(32, 'e');
  // The id is not among this device's endpoints, so the row is not its own, while sharedBy still
  // makes it this person's.
  const Json record = {{"id", "00000000000000aa"},
                       {"name", "Laptop model"},
                       {"baseURL", ""},
                       {"model", "m"},
                       {"sharedBy", part_->SelfUserID()},
                       {"via", "device"},
                       {"device", other_device}};
  ASSERT_TRUE(coord_->records()
                  .WriteVaultSetting(std::string(assistvault::kSharedPrefix) + "00000000000000aa",
                                     record.dump())
                  .ok());
  // The outer array is the argument list, the inner one the order. The unknown id put first gets
  // no row, and hosted moves ahead of local although local was saved earlier.
  Ok("SetAssistOrder", Json::array({Json::array({"ffffffffffffffff", hosted})}));
  Ok("SetAssistUse", {local, false});
  Ok("SetAssistAllowRemote", {false});

  const Json state = Ok("AssistState", Json::array());
  EXPECT_EQ(state["vaultId"], part_->VaultIDHex());
  EXPECT_TRUE(state["isOwner"].get<bool>());
  EXPECT_FALSE(state["allowRemote"].get<bool>());
  ASSERT_EQ(state["rows"].size(), 3u) << state.dump();
  const Json& h = state["rows"][0];
  const Json& l = state["rows"][1];
  const Json& r = state["rows"][2];
  EXPECT_EQ(h["id"], hosted);
  EXPECT_EQ(h["name"], "Hosted two");
  EXPECT_TRUE(h["hasKey"].get<bool>());
  // Only the ban on remote models blocks a row here: local is switched off for the vault and still
  // has no blocked field.
  EXPECT_EQ(h["blocked"], "This vault does not allow its notes to be sent to remote models");
  EXPECT_EQ(l["id"], local);
  EXPECT_FALSE(l.contains("blocked"));
  EXPECT_TRUE(l["local"].get<bool>());
  EXPECT_FALSE(l["use"].get<bool>());
  EXPECT_EQ(r["id"], "00000000000000aa");
  EXPECT_FALSE(r["own"].get<bool>());
  EXPECT_TRUE(r["shared"].get<bool>());
  EXPECT_TRUE(r["mine"].get<bool>());
  EXPECT_TRUE(r["relay"].get<bool>());
  // The name is built from the first eight characters of the 32-character device id.
  EXPECT_EQ(r["servedBy"], "device eeeeeeee");
  EXPECT_FALSE(r.contains("reachable"));
  EXPECT_FALSE(r.contains("blocked"));
  EXPECT_FALSE(r.contains("baseURL"));
  // The relayed record is what a task could use: remote models are forbidden, Home is off.
  EXPECT_TRUE(state["available"].get<bool>()) << state.dump();

  const Json device = Ok("AssistDevice", Json::array());
  // Searching the whole text finds the key under whatever field it might appear.
  EXPECT_EQ(device.dump().find("sk-one"), std::string::npos);
  EXPECT_TRUE(device["vaults"].is_object());
}

// The state's reason is the one a task gets over the same settings, in every way of having none.
TEST_F(AssistSettingsTest, StateReasonIsTheTasksReason) {
  auto both = [&](const std::string& want) {
    EXPECT_EQ(Ok("AssistState", Json::array())["reason"], want);
    EXPECT_EQ(Ok("Ask", {"the plan", 1})["reason"], want);
  };
  both("No assistant is set up");
  const std::string hosted = Save(kHosted);
  Ok("SetAssistAllowRemote", {false});
  both("This vault does not allow its notes to be sent to remote models");
  // The ban on remote models still holds, yet the reason changes: an endpoint that is switched off
  // is passed over before the ban counts.
  Ok("SetAssistUse", {hosted, false});
  both("No endpoint is switched on");
  // The device's switch comes before both other reasons, which still apply at this point.
  Ok("SetAssistEnabled", {false});
  both("Assistant is off");
  Ok("SetAssistEnabled", {true});
  Ok("SetAssistUse", {hosted, true});
  Ok("SetAssistAllowRemote", {true});
  EXPECT_TRUE(Ok("AssistState", Json::array())["available"].get<bool>());
}

TEST_F(AssistSettingsTest, SharingFollowsTheSwitchAndRemoval) {
  Json shared = kLocal;
  shared["shared"] = true;
  const std::string id = Save(shared, "sk-home");
  EXPECT_TRUE(Offered(id));
  EXPECT_TRUE(Ok("AssistState", Json::array())["rows"][0]["shared"].get<bool>());

  Ok("SetAssistEnabled", {false});
  EXPECT_FALSE(Offered(id));
  // From here on each save replaces the same endpoint, so one id can be followed through the
  // switch and the removal.
  shared["id"] = id;
  EXPECT_EQ(Save(shared), id);  // off: saving as shared withdraws instead
  EXPECT_FALSE(Offered(id));

  Ok("SetAssistEnabled", {true});
  EXPECT_EQ(Save(shared), id);
  EXPECT_TRUE(Offered(id));
  Ok("RemoveAssistEndpoint", {id});
  EXPECT_FALSE(Offered(id));
  EXPECT_EQ(StoredKey(id), "(no endpoint)");
  // Puts an endpoint without a key back under the removed id, past the method table. A key left
  // stored under that id would show up again on the next load.
  assist::Device d = assist::LoadDevice(*SettingsDir()).device;
  assist::Endpoint back;
  back.id = id;
  back.name = "Back";
  back.kind = "llamacpp";
  back.base_url = "http://127.0.0.1:9/v1";
  d.endpoints.push_back(back);
  ASSERT_TRUE(assist::SaveDevice(*SettingsDir(), d).ok());
  EXPECT_EQ(StoredKey(id), "");  // the removal deleted the key file's entry for good
}

// Each save loads all the settings, adds one endpoint and writes everything back. Without one lock
// around the whole round, a thread could write over an endpoint another had just added.
TEST_F(AssistSettingsTest, SavesFromManyWindowsAtOnceAllStay) {
  constexpr int kThreads = 16;
  // Sized beforehand, so each thread writes its own element and the vector never grows while they
  // run.
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is copied because the loop goes on changing it; the references stay valid because
    // the threads are joined before the test ends.
    threads.emplace_back([&, i] {
      Json e = kLocal;
      e["name"] = "Endpoint " + std::to_string(i);
      ids[i] = Save(e, "sk-" + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();
  // A lost endpoint would read as "(no endpoint)" and a lost key as an empty text, so both kinds
  // of loss fail here.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(StoredKey(ids[i]), "sk-" + std::to_string(i));
}

}  // namespace
}  // namespace tavry
