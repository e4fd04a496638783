// Finding and testing endpoints through the method table: which key goes to which address, and
// the tests of endpoints the vault offers.
#include <absl/cleanup/cleanup.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assist/fake_endpoint_test_util.h"
#include "assist/settings.h"
#include "assistvault/assist_vault.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using assist::FakeEndpoint;

const char kModels[] = R"({"data":[{"id":"zephyr"},{"id":"llama3"}]})";

class AssistCheckMethodsTest : public testing::MethodTableTest {
 protected:
  // An endpoint of this device at the fake, stored with its key; its id.
  std::string SaveWithKey(const std::string& url, const std::string& key) {
    assist::Device d;
    assist::Endpoint e;
    e.id = assist::NewEndpointID();
    e.name = "Home";
    e.kind = "openai";
    e.base_url = url;
    e.model = "m";
    e.key = key;
    d.endpoints.push_back(e);
    EXPECT_TRUE(assist::SaveDevice(*SettingsDir(), d).ok());
    return e.id;
  }
  // Shares the record in the vault as this person, an owner.
  void Offer(const std::string& id, Json record) {
    std::shared_ptr<reconcile::Coordinator> coord = Svc().CoordinatorOf({1});
    record["sharedBy"] = assistvault::AssistVault::Of(*coord)->SelfUserID();
    ASSERT_TRUE(coord->records()
                    .WriteVaultSetting(std::string(assistvault::kSharedPrefix) + id, record.dump())
                    .ok());
  }
};

// The Authorization header each request carried, "-" for none.
std::vector<std::string> Sent(FakeEndpoint& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.Requests()) out.push_back(r.has_authorization ? r.authorization : "-");
  return out;
}

TEST_F(AssistCheckMethodsTest, AStoredKeyGoesOnlyToItsOwnAddress) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Start.md", "# Start\n"}}));
  FakeEndpoint home, elsewhere;
  const std::string url = home.URL() + "/v1";
  const std::string id = SaveWithKey(url, "sk-stored");
  for (int i = 0; i < 4; ++i) home.Push(FakeEndpoint::Status(200, kModels));
  for (int i = 0; i < 2; ++i) elsewhere.Push(FakeEndpoint::Status(200, kModels));

  EXPECT_EQ(Ok("ListAssistModels", {url + "/", "", id}), Json::array({"llama3", "zephyr"}));
  EXPECT_EQ(Ok("ListAssistModels", {url, "Bearer sk-typed", ""}).size(), 2u);
  Ok("ListAssistModels", {elsewhere.URL() + "/v1", "", id});
  const Json endpoint = {{"id", id}, {"name", "Home"}, {"baseURL", url}, {"model", ""}};
  EXPECT_EQ(Ok("TestAssistEndpoint", {endpoint, ""})["error"], "no model named");
  Json moved = endpoint;
  moved["baseURL"] = elsewhere.URL() + "/v1";
  EXPECT_TRUE(Ok("TestAssistEndpoint", {moved, nullptr})["reachable"].get<bool>());
  Ok("ListAssistModels", {url, nullptr, nullptr});

  EXPECT_EQ(Sent(home), (std::vector<std::string>{"Bearer sk-stored", "Bearer sk-typed",
                                                  "Bearer sk-stored", "-"}));
  EXPECT_EQ(Sent(elsewhere), (std::vector<std::string>{"-", "-"}));

  home.Push(FakeEndpoint::Status(401, R"({"error":"bad key"})"));
  EXPECT_EQ(Call("ListAssistModels", {url, "x", ""}).error().Text(),
            "endpoint refused the key: bad key");
}

// Saving the endpoint again under its id with another server and no key leaves the key behind:
// neither the test nor the model list sends it to the new server.
TEST_F(AssistCheckMethodsTest, AKeyStaysWithTheOriginItWasStoredFor) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Start.md", "# Start\n"}}));
  FakeEndpoint home, elsewhere;
  const std::string id = SaveWithKey(home.URL() + "/v1", "sk-stored");
  for (int i = 0; i < 2; ++i) elsewhere.Push(FakeEndpoint::Status(200, kModels));
  const Json moved = {{"id", id},
                      {"name", "Home"},
                      {"kind", "openai"},
                      {"baseURL", elsewhere.URL() + "/v1"},
                      {"model", ""}};
  Ok("SaveAssistEndpoint", {moved, ""});
  Ok("TestAssistEndpoint", {moved, ""});
  Ok("ListAssistModels", {elsewhere.URL() + "/v1", "", id});
  EXPECT_EQ(Sent(elsewhere), (std::vector<std::string>{"-", "-"}));
  const assist::Loaded loaded = assist::LoadDevice(*SettingsDir());
  const assist::Endpoint* stored = loaded.device.FindEndpoint(id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->key, "");
  EXPECT_TRUE(home.Requests().empty());
}

// A record the vault offers for direct use must name a server outside this machine and its
// network; one naming a local or private address is not offered, so never tested or used. Only
// the loopback one is tested: nothing here may dial past this machine.
TEST_F(AssistCheckMethodsTest, SharedRecordsNamingLocalServersAreNotOffered) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Start.md", "# Start\n"}}));
  FakeEndpoint local;
  const std::string urls[] = {local.URL() + "/v1",      "http://192.168.1.1/v1",
                              "http://10.0.0.7:80",     "http://router:8080/v1",
                              "http://[fd00::1]/v1",    "http://nas.local/v1",
                              "http://169.254.169.254/"};
  for (size_t i = 0; i < std::size(urls); ++i) {
    const std::string id = "00000000000000c" + std::to_string(i);
    Offer(id, {{"id", id},
               {"name", "Inside"},
               {"baseURL", urls[i]},
               {"model", "m"},
               {"key", "sk-team"},
               {"via", "direct"}});
  }
  std::shared_ptr<reconcile::Coordinator> coord = Svc().CoordinatorOf({1});
  for (const assist::Shared& s : assistvault::AssistVault::Of(*coord)->AssistOffer().shared) {
    ADD_FAILURE() << "offered: " << s.endpoint.base_url;
  }
  EXPECT_EQ(Ok("TestSharedAssistEndpoint", {"00000000000000c0"})["error"],
            "the vault no longer offers that endpoint");
  EXPECT_TRUE(local.Requests().empty());
}

TEST_F(AssistCheckMethodsTest, TestsWhatTheVaultOffers) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Start.md", "# Start\n"}}));
  // The fake serves on loopback, which a shared record may otherwise not name.
  assist::internal::AllowLoopbackShared(true);
  absl::Cleanup refuse_again = [] { assist::internal::AllowLoopbackShared(false); };
  EXPECT_EQ(Ok("TestSharedAssistEndpoint", {"00000000000000ab"}),
            Json::parse(R"({"reachable":false,"answered":false,"refused":false,"ms":0,
                            "reasoned":false,"error":"the vault no longer offers that endpoint"})"));
  // Served by a device of the vault that has no session with this one.
  Offer("00000000000000aa", {{"id", "00000000000000aa"},
                             {"name", "Laptop model"},
                             {"baseURL", ""},
                             {"model", "m"},
                             {"via", "device"},
                             {"device", std::string(32, 'e')}});
  const Json relayed = Ok("TestSharedAssistEndpoint", {"00000000000000aa"});
  EXPECT_FALSE(relayed["reachable"].get<bool>());
  EXPECT_EQ(relayed["error"], "device eeeeeeee is not online.");
  // Reached directly, with the record's own key.
  FakeEndpoint direct;
  direct.Push(FakeEndpoint::Status(200, kModels));
  Offer("00000000000000bb", {{"id", "00000000000000bb"},
                             {"name", "Team model"},
                             {"baseURL", direct.URL() + "/v1"},
                             {"model", ""},
                             {"key", "sk-team"},
                             {"via", "direct"}});
  const Json shared = Ok("TestSharedAssistEndpoint", {"00000000000000bb"});
  EXPECT_TRUE(shared["reachable"].get<bool>());
  EXPECT_EQ(shared["models"], Json::array({"zephyr", "llama3"}));
  EXPECT_EQ(shared["error"], "no model named");
  EXPECT_EQ(Sent(direct), std::vector<std::string>{"Bearer sk-team"});
}

TEST_F(AssistCheckMethodsTest, WithoutACoordinator) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Start.md", "# Start\n"}}));
  EXPECT_EQ(Call("TestSharedAssistEndpoint", {"00000000000000aa"}).error().Text(),
            "device sync is not available");
  FakeEndpoint fake;
  fake.Push(FakeEndpoint::Status(500, R"({"error":"down"})"));
  const Json report = Ok("TestAssistEndpoint", {{{"baseURL", fake.URL() + "/v1"}, {"model", "m"}}});
  EXPECT_EQ(report["error"], "endpoint answered with a failure status: HTTP 500: down");
  EXPECT_FALSE(report["reachable"].get<bool>());
}

}  // namespace
}  // namespace tavry
