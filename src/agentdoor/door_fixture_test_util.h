// One door over a vault with folders Work, Team, Inbox and Private, driven request by request
// through its HTTP handler, for the route, MCP and invocation tests.
#ifndef TAVRY_AGENTDOOR_DOOR_FIXTURE_TEST_UTIL_H_
#define TAVRY_AGENTDOOR_DOOR_FIXTURE_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agentdoor/door_test_util.h"
#include "agentdoor/routes.h"
#include "agentdoor/test_dir_test_util.h"
#include "agentdoor/wire.h"
#include "app/agent_test_util.h"
#include "httpserve/message.h"

namespace tavry::agentdoor {

// Work/N00.md .. Work/N39.md, Team/A.md, Inbox/A.md, Private/A.md.
inline std::vector<std::pair<std::string, std::string>> DoorFiles() {
  // Each Work note has the word "alpha" and its own number, so a search for the word can match
  // forty notes. The number is not padded in the text: N07.md says "alpha 7".
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Work/N%02d.md", i);
    files.push_back({name, "# Note\n\nalpha " + std::to_string(i) + "\n"});
  }
  for (const char* f : {"Team/A.md", "Inbox/A.md", "Private/A.md"}) files.push_back({f, "# A\n"});
  return files;
}

// Requests go straight to the handler as values, with no socket, and connections are put into the
// store without pairing. A test takes a token from Token and sends it through Rpc or Call, or
// builds a request with Req and sends it with Do.
class DoorTest : public ::testing::Test {
 protected:
  DoorTest()
      : vault_(DoorFiles()),
        backend_(kTestVaultID, vault_.shell(), &vault_.c()),
        door_(std::make_unique<DoorParts>(dir_.path(), backend_)),
        handler_(DoorHandler(door_->server)) {}

  // A connection's token.
  std::string Token(const Grant& grant, std::string name = "Agent") {
    // EXPECT is used because ASSERT can't return from a function with a result. After a failure
    // the token is empty, and Req then sends no authorization header.
    auto added = Connect(*door_, vault_.c(), grant, std::move(name));
    EXPECT_TRUE(added.ok());
    return added.ok() ? added->token : "";
  }

  static httpserve::HttpRequest Req(std::string method, std::string target, std::string token,
                                    std::string body = "") {
    httpserve::HttpRequest r;
    r.method = std::move(method);
    r.target = std::move(target);
    r.headers.push_back({"host", "tavry"});
    // An empty token leaves the header out altogether, so a test can send a request with no
    // credentials.
    if (!token.empty()) r.headers.push_back({"authorization", "Bearer " + token});
    r.body = std::move(body);
    return r;
  }

  httpserve::HttpResponse Do(const httpserve::HttpRequest& r) { return handler_(r); }

  // A JSON-RPC request's answer; the parsed body (null for none).
  std::pair<int, Json> Rpc(const std::string& token, const std::string& body,
                           std::string label = "") {
    auto r = Req("POST", "/mcp", token, body);
    if (!label.empty()) r.headers.push_back({"x-tavry-run", label});
    auto got = Do(r);
    // An empty body becomes a null value here because the parser would throw on it.
    return {got.status, got.body.empty() ? Json() : Json::parse(got.body)};
  }
  // The result of a tools/call.
  Json Call(const std::string& token, const std::string& tool, const Json& args,
            std::string label = "") {
    Json msg = {{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}};
    // An answer without a "result" gives null, and the status is dropped; a test that needs the
    // status or the error uses Rpc.
    return Rpc(token, msg.dump(), std::move(label)).second["result"];
  }

  // The order of these members matters: the backend refers to the vault, the door to the folder
  // and the backend, and the handler to the door's server. They are built from the top down and
  // destroyed from the bottom up, so each goes before what it uses.
  TempDir dir_;
  app::AgentVault vault_;
  OneVault backend_;
  std::unique_ptr<DoorParts> door_;
  httpserve::Handler handler_;
};

}  // namespace tavry::agentdoor

#endif  // TAVRY_AGENTDOOR_DOOR_FIXTURE_TEST_UTIL_H_
