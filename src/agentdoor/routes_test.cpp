// The door's HTTP routes: the guard before anything, the token check, the tool-route adapter,
// status, pairing and a connection ending itself.
#include "agentdoor/routes.h"

#include <gtest/gtest.h>

#include <thread>

#include "agentdoor/door_fixture_test_util.h"

namespace tavry::agentdoor {
namespace {

using httpserve::HttpRequest;

// Takes door_, backend_ and the request helpers from the shared fixture.
class Routes : public DoorTest {};

TEST_F(Routes, GuardRefusesBrowsersAndUnexpectedHostsBeforeTheToken) {
  std::string token = Token({{{"Work", "reader"}}});
  // The token is valid in every case, so the headers alone decide. The port is cut from
  // "localhost:9", "LOCALHOST" shows that case matters, and an empty host is let through.
  struct Case {
    std::string origin, host;
    int status;
    std::string body;
  } cases[] = {
      {"https://evil.example", "tavry", 403, "not for browsers\n"},
      {"", "localhost:9", 200, ""},
      {"", "tavry", 200, ""},
      {"", "", 200, ""},
      {"", "LOCALHOST", 403, "unexpected host\n"},
      {"", "127.0.0.1", 403, "unexpected host\n"},
      {"", "[::1]", 403, "unexpected host\n"},
      {"", "bearer", 403, "unexpected host\n"},
  };
  for (const Case& c : cases) {
    HttpRequest r = Req("GET", "/v1/status", token);
    // Relies on Req putting the host first in the list; this replaces that header instead of
    // adding a second one.
    r.headers[0].second = c.host;
    // With an empty origin the header is left out altogether.
    if (!c.origin.empty()) r.headers.push_back({"origin", c.origin});
    auto got = Do(r);
    EXPECT_EQ(got.status, c.status) << c.host << " " << c.origin;
    // Only refusals name a body here; the text of a good status answer has a test of its own.
    if (!c.body.empty()) {
      EXPECT_EQ(got.body, c.body) << c.host;
    }
  }
}

TEST_F(Routes, TokenCheck) {
  std::string token = Token({{{"Work", "reader"}}});
  HttpRequest lower = Req("GET", "/v1/status", "");
  // The token itself is good, so the refusal is due to the lower-case scheme alone.
  lower.headers.push_back({"authorization", "bearer " + token});
  EXPECT_EQ(Do(lower).body, "a token is needed\n");
  EXPECT_EQ(Do(lower).status, 401);
  auto unknown = Do(Req("GET", "/v1/status", "tvy_nothing-of-ours-at-all"));
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.body, "this token is not connected to Tavry (removed, or never paired)\n");

  // The connection ends itself with its own token. Afterwards that token gets the same 401 and
  // text as one that was never paired, not the 403 of a closed connection.
  auto ended = Do(Req("DELETE", "/v1/connection", token));
  EXPECT_EQ(ended.status, 200);
  EXPECT_EQ(ended.body, "{\"removed\":\"Agent\"}\n");
  auto after = Do(Req("GET", "/v1/status", token));
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.body, "this token is not connected to Tavry (removed, or never paired)\n");
}

TEST_F(Routes, StatusNamesToolsAndFoldersAndSeesTheVaultClose) {
  std::string token = Token({{{"", "reader"}, {"Work", "writer"}}, true});
  auto got = Do(Req("GET", "/v1/status", token));
  ASSERT_EQ(got.status, 200);
  Json s = Json::parse(got.body);
  EXPECT_EQ(s["name"], "Agent");
  EXPECT_EQ(s["vault"], "Vault");
  EXPECT_TRUE(s["vaultOpen"].get<bool>());
  // JSON arrays compare in order, so this also pins the order of the folders.
  EXPECT_EQ(s["folders"], Json::parse(R"([{"path":"","role":"reader"},)"
                                      R"({"path":"Work","role":"writer"}])"));
  EXPECT_NE(std::find(s["tools"].begin(), s["tools"].end(), "trash_note"), s["tools"].end());
  EXPECT_EQ(std::find(s["tools"].begin(), s["tools"].end(), "ask"), s["tools"].end());

  backend_.SetOpen(false);
  // Status still answers while the vault is closed, but Work drops out of the folders and only the
  // root entry stays.
  s = Json::parse(Do(Req("GET", "/v1/status", token)).body);
  EXPECT_FALSE(s["vaultOpen"].get<bool>());
  EXPECT_EQ(s["folders"], Json::parse(R"([{"path":"","role":"reader"}])"));
  auto closed = Do(Req("GET", "/v1/note?ref=Work/N01", token));
  // ErrVaultClosed reaches StatusFor through Invoke and becomes 503, with the error's text in the
  // JSON.
  EXPECT_EQ(closed.status, 503);
  EXPECT_EQ(Json::parse(closed.body)["error"], ErrVaultClosed.Text());
}

TEST_F(Routes, ToolRoutesMapArgumentsAndErrors) {
  std::string token = Token({{{"Work", "reader"}}});
  // Of a repeated parameter the first value wins: N01 is read and N02 ignored.
  auto read = Do(Req("GET", "/v1/note?ref=Work/N01&ref=Work/N02", token));
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(Json::parse(read.body)["path"], "Work/N01.md");
  // A note outside the connection's folders answers 404, the status of a note that is not found,
  // and not 403.
  EXPECT_EQ(Do(Req("GET", "/v1/note?ref=Private/A", token)).status, 404);
  // The missing ref turns into an empty argument, V1 drops it, and the tool refuses the call for
  // want of a note.
  EXPECT_EQ(Do(Req("GET", "/v1/note", token)).status, 400);
  // An empty query is no query: the search tool's own refusal of a missing one.
  auto empty = Do(Req("GET", "/v1/search?q=", token));
  auto none = Do(Req("GET", "/v1/search", token));
  EXPECT_EQ(empty.status, none.status);
  EXPECT_EQ(empty.body, none.body);

  // The bodies mark the edges of the adapter: null means no arguments, text after the object is
  // ignored, and "[1]" and "7" are valid JSON but not objects. The reader's edit_note gets 403
  // through the words "may not", and an unknown tool gets 400.
  struct Case {
    std::string tool, body;
    int status;
  } cases[] = {
      {"read_note", R"({"note":"Work/N03"})", 200},
      {"list_notes", "null", 200},
      {"list_notes", R"({"folder":""} trailing data is not read)", 200},
      {"read_note", "[1]", 400},
      {"read_note", "", 400},
      {"read_note", "7", 400},
      {"edit_note", R"({"note":"Work/N03"})", 403},
      {"no_such", "{}", 400},
  };
  for (const Case& c : cases) {
    auto got = Do(Req("POST", "/v1/tools/" + c.tool, token, c.body));
    EXPECT_EQ(got.status, c.status) << c.tool << " " << c.body << " " << got.body;
  }
  EXPECT_EQ(Json::parse(Do(Req("POST", "/v1/tools/read_note", token, "[1]")).body)["error"],
            "the body must be the tool's arguments as a JSON object");
  // No note is given either, yet the refusal speaks of the tool: the right to use it is judged
  // before the missing argument.
  EXPECT_EQ(Json::parse(Do(Req("POST", "/v1/tools/edit_note", token, "{}")).body)["error"],
            "this connection may not use edit_note");
}

TEST_F(Routes, PausedConnectionIsRefusedOnV1ButServedOnMcp) {
  std::string token = Token({{{"Work", "reader"}}});
  std::string id = Who(*door_, token).conn.id;
  // Pauses after the token was made, so the token still resolves and only the connection's state
  // has changed.
  ASSERT_TRUE(door_->store->Update(id, [](Connection& c) { c.paused = true; }).ok());
  // Status and two read routes are refused alike, since Authed answers before any handler is
  // chosen. The body is plain text, not a JSON error.
  for (const char* path : {"/v1/status", "/v1/note?ref=Work/N01", "/v1/changes"}) {
    auto got = Do(Req("GET", path, token));
    EXPECT_EQ(got.status, 403) << path;
    EXPECT_EQ(got.body, "this connection is paused in Tavry (Preferences → Agents)\n");
  }
  // A client of a paused connection can still finish its handshake; it then sees an empty tool
  // list.
  auto [status, init] = Rpc(token, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(Rpc(token, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").second["result"],
            Json::parse(R"({"tools":[]})"));
  // The refusal comes as a tool result marked isError, where the agent can read it, and not as an
  // HTTP status.
  Json called = Call(token, "read_note", {{"note", "Work/N01"}});
  EXPECT_TRUE(called["isError"].get<bool>());
  EXPECT_EQ(called["content"][0]["text"],
            "this connection is paused in Tavry (Preferences → Agents)");
}

TEST_F(Routes, MethodsAndUnknownPaths) {
  std::string token = Token({{{"Work", "reader"}}});
  // Sent without a token: the 405 comes before the token check.
  auto events = Do(Req("GET", "/mcp", ""));
  EXPECT_EQ(events.status, 405);
  EXPECT_EQ(events.body, "no event stream\n");
  // Looks at the last header because Allow is pushed after those the answer already has.
  EXPECT_EQ(events.headers.back(), (std::pair<std::string, std::string>{"Allow", "POST"}));
  auto wrong = Do(Req("POST", "/v1/status", token));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.headers.back().second, "GET");
  EXPECT_EQ(Do(Req("GET", "/v1/nothing", token)).status, 404);
  // A second slash makes the path unknown, so this is a 404 and not a refusal of the tool.
  EXPECT_EQ(Do(Req("POST", "/v1/tools/a/b", token, "{}")).status, 404);
}

TEST_F(Routes, PairingCutsNamesAndRefusesBadCodes) {
  // Pairing is not open yet. A malformed code still gets 400, while the well-formed one below gets
  // 403, so the form of the code is judged first.
  auto bad = Do(Req("POST", "/v1/pair", "", R"({"code":"12a4","name":"x"})"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"the code does not match\"}\n");
  auto closed = Do(Req("POST", "/v1/pair", "", R"({"code":"1234","name":"x"})"));
  EXPECT_EQ(closed.status, 403);
  EXPECT_EQ(Json::parse(closed.body)["error"],
            "not pairing; choose Connect an agent in Tavry first");
  EXPECT_EQ(Do(Req("POST", "/v1/pair", "", "[]")).body, "{\"error\":\"unreadable request\"}\n");

  door_->pairing.Open();
  // Declared before the thread that writes to it, so that on an early exit the thread is joined
  // before the answer is destroyed.
  httpserve::HttpResponse answer;
  // Needs a thread of its own, because the request waits inside Ask until the approval below.
  std::jthread agent([&] {
    answer = Do(Req("POST", "/v1/pair", "",
                    Json{{"code", "0421"}, {"name", std::string(100, 'n')}}.dump()));
  });
  std::optional<Request> pending;
  while (!(pending = door_->pairing.Pending())) std::this_thread::yield();
  // The hundred letters are clipped to 79 and an ellipsis, 80 characters in all.
  EXPECT_EQ(pending->name, std::string(79, 'n') + "…");
  Connection c;
  c.vault = kTestVaultID;
  c.vault_name = "Vault";
  c.folders[""] = "reader";
  ASSERT_TRUE(door_->pairing.Approve("0421", c).ok());
  // The join must come before the answer is read, as the other thread writes it.
  agent.join();
  ASSERT_EQ(answer.status, 200);
  Json paired = Json::parse(answer.body);
  EXPECT_EQ(paired["vault"], "Vault");
  // The new token works at once, with no further step.
  EXPECT_EQ(Do(Req("GET", "/v1/status", paired["token"])).status, 200);
}

TEST_F(Routes, BlankPairingNameBecomesAgent) {
  door_->pairing.Open();
  // JSON decodes \t to a tab, so the name is nothing but blanks and trims to empty.
  std::jthread agent([&] { Do(Req("POST", "/v1/pair", "", R"({"code":"1111","name":"  \t "})")); });
  std::optional<Request> pending;
  while (!(pending = door_->pairing.Pending())) std::this_thread::yield();
  EXPECT_EQ(pending->name, "Agent");
  // Ends the wait in Ask. The thread is joined when the test leaves, which would otherwise hang on
  // the pending request.
  door_->pairing.Deny();
}

}  // namespace
}  // namespace tavry::agentdoor
