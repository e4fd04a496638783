// The door as an agent host meets it: the built tavry pairs, speaks MCP over standard input and
// over the socket, and is cut off when the person removes it.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "agentdoor/errors.h"
#include "base/log.h"
#include "cli/child_test_util.h"
#include "httpserve/client_test_util.h"
#include "tavry/service/agents/agent_door_test_util.h"

namespace tavry::testing {
namespace {

using appshell::Json;

// Runs the built program and a Node MCP client as child processes against the door of this
// process. Pair gives a token file, Mcp plays steps through either transport, and ToolSteps with
// ExpectToolAnswers form one script and its expected answers, used for both.
class AgentDoorAcceptance : public AgentDoorTest {
 protected:
  void SetUp() override {
    AgentDoorTest::SetUp();
    // The SDK starts `tavry mcp` with HOME and PATH only: there it finds the socket in the cache
    // folder, which leads to the runtime folder's.
    fs::create_directories(root_ / "home" / ".cache");
    fs::create_directories(fs::path(run_) / "tavry");
    ::chmod((fs::path(run_) / "tavry").c_str(), 0700);
    fs::create_symlink(fs::path(run_) / "tavry", root_ / "home" / ".cache" / "tavry");
    // HOME and the settings folder lie under root_, so the children share the test's settings and
    // not those of whoever runs it.
    env_ = {"HOME=" + (root_ / "home").string(), "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_RUNTIME_DIR=" + run_, "TZ=UTC", "PATH=/usr/bin:/bin"};
  }

  // Pairs `tavry agent connect --name NAME` with the grant; the token file it saved.
  std::string Pair(const std::string& name, const Json& grant) {
    Ok("StartAgentPairing", Json::array());
    // Drops earlier events, so the wait for "agents:pair" below ends on this agent's request and
    // not on an older one.
    events_.Clear();
    cli::Conversation agent(TAVRY_PROGRAM, {"agent", "connect", "--name", name}, env_);
    const std::string first = agent.Line();
    // The code is the last four characters of the first line; a shorter line gives no code instead
    // of a substr that throws.
    const std::string code = first.size() >= 4 ? first.substr(first.size() - 4) : "";
    EXPECT_TRUE(events_.WaitFor("agents:pair"));
    EXPECT_EQ(Ok("PendingAgentPairing", Json::array())["code"], code) << first;
    Ok("ApproveAgentPairing", Json::array({code, "", grant, 0, false, 0}));
    std::string said;
    for (int i = 0; i < 40 && said.find("The token is in ") == std::string::npos; ++i) {
      said += agent.Line() + "\n";
    }
    EXPECT_EQ(agent.Close(), 0) << said;
    const size_t at = said.find("The token is in ");
    const size_t end = said.find(" (readable only by you)");
    EXPECT_NE(end, std::string::npos) << said;
    if (at == std::string::npos || end == std::string::npos) return "";
    // 16 is the length of "The token is in ", so the file name runs from there up to the bracketed
    // remark.
    const std::string file = said.substr(at + 16, end - at - 16);
    EXPECT_TRUE(fs::exists(file)) << said;
    return file;
  }
  std::string Token(const std::string& file) {
    std::ifstream in(file);
    std::string t;
    std::getline(in, t);
    return t;
  }
  // The MCP client's lines, one per step; over the socket with a token, else over `tavry mcp`.
  std::vector<Json> Mcp(const Json& steps, const std::string& token, const std::string& file) {
    const std::string path = (root_ / "steps.json").string();
    std::ofstream(path) << steps.dump();
    std::vector<std::string> args{TAVRY_MCPCLIENT};
    if (!token.empty()) {
      args.insert(args.end(), {"--socket", SocketFile(), "--token", token, path});
    } else {
      args.insert(args.end(), {"--stdio", path, "--", TAVRY_PROGRAM, "mcp", "--token-file", file});
    }
    cli::Ran ran = cli::RunChild("/usr/bin/node", args, env_);
    std::vector<Json> out;
    std::istringstream lines(ran.out);
    // Parsed without exceptions: a line that is not JSON becomes a discarded value, which still
    // takes its place in the count.
    for (std::string line; std::getline(lines, line);)
      out.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(out.empty()) << ran.err;
    return out;
  }
  Json ToolSteps(const std::string& version) {
    // The script: list the tools, read and edit a note in Work, try to edit one in Ref, and read
    // one in Private. The new text carries the first four characters of the version, so each round
    // leaves its own mark.
    return Json::array({
        {{"do", "tools"}},
        {{"do", "call"}, {"name", "read_note"}, {"arguments", {{"note", "Work/Plan.md"}}}},
        {{"do", "call"},
         {"name", "edit_note"},
         {"arguments",
          {{"note", "Work/Plan.md"},
           {"version", version},
           {"edits",
            Json::array({{{"old", "ship it"}, {"new", "ship it " + version.substr(0, 4)}}})}}}},
        {{"do", "call"},
         {"name", "edit_note"},
         {"arguments",
          {{"note", "Ref/Guide.md"},
           {"version", "x"},
           {"edits", Json::array({{{"old", "read"}, {"new", "skip"}}})}}}},
        {{"do", "call"}, {"name", "read_note"}, {"arguments", {{"note", "Private/x"}}}},
    });
  }
  void ExpectToolAnswers(const std::vector<Json>& got, const std::string& dialect) {
    // Five steps give six lines: the client prints one of its own first, so step n is at got[n],
    // counted from 1.
    ASSERT_EQ(got.size(), 6u) << dialect;
    std::vector<std::string> names;
    for (const Json& t : got[1]["result"]["tools"]) names.push_back(t["name"]);
    EXPECT_EQ(names.size(), 16u) << dialect << " " << got[1];
    EXPECT_EQ(std::count(names.begin(), names.end(), "trash_note"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "ask"), 0);
    EXPECT_EQ(got[2]["result"]["structuredContent"]["path"], "Work/Plan.md") << got[2];
    EXPECT_FALSE(got[3]["result"].value("isError", false)) << got[3];
    // Ref is granted for reading only. The call also carries a made-up version, yet the answer
    // must speak of the rights.
    EXPECT_NE(got[4]["result"].dump().find("this connection may not do that here"),
              std::string::npos)
        << got[4];
    EXPECT_TRUE(got[5]["result"].value("isError", false)) << got[5];
    // "secret" is the text of Private/x.md; the error must not carry it.
    EXPECT_EQ(got[5]["result"].dump().find("secret"), std::string::npos) << got[5];
  }

  std::vector<std::string> env_;
};

TEST_F(AgentDoorAcceptance, AnAgentPairsReadsWritesAndIsCutOffWhenRemoved) {
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no node to run the MCP client";
  // The door was made in SetUp, but nobody is connected and no pairing is open, so there is no
  // socket.
  EXPECT_FALSE(fs::exists(SocketFile()));
  const std::string file =
      Pair("Claude", Json{{FolderID("Work"), "writer"}, {FolderID("Ref"), "reader"}});
  const std::string token = Token(file);

  ExpectToolAnswers(Mcp(ToolSteps(Version(token, "Work/Plan.md")), "", file), "stdio");
  (void)C().Settle();
  // The space matters: the note starts out with "ship it" and a line break, so this text is found
  // only after the edit.
  EXPECT_NE(FileText("Work/Plan.md").find("ship it "), std::string::npos);
  EXPECT_NE(Ok("NoteHistory", Json::array({"Work/Plan.md"})).dump().find("Claude"),
            std::string::npos);
  const std::string edited = FileText("Work/Plan.md");
  // The version is read again because the first round changed the note.
  ExpectToolAnswers(Mcp(ToolSteps(Version(token, "Work/Plan.md")), token, ""), "http");
  EXPECT_NE(FileText("Work/Plan.md"), edited);
  EXPECT_NE(FileText("Ref/Guide.md").find("# Guide\n\nread me\n"), std::string::npos);

  // Removed while another agent keeps the socket open: its token is refused there.
  const std::string claude = door_->store().List()[0].id;
  // Without a second live connection the removal would close the socket, and the dial below would
  // fail instead of getting a 401.
  agentdoor::Added other = Connect({{"Work", "reader"}}, "Other");
  Ok("RemoveAgent", Json::array({claude}));
  auto client = httpserve::TestClient::Dial(SocketFile());
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto refused = (*client)->Do("GET", "/v1/status", "", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(refused.ok()) << refused.error().Text();
  EXPECT_EQ(refused->status, 401);
  std::vector<Json> proxied = Mcp(Json::array(), "", file);
  ASSERT_FALSE(proxied.empty());
  EXPECT_EQ(proxied[0]["code"], -32000) << proxied[0];
  EXPECT_NE(proxied[0].dump().find("this token is not connected to Tavry"), std::string::npos)
      << proxied[0];
  auto owner = (*client)->Do("GET", "/v1/status", "", {{"Authorization", "Bearer " + other.token}});
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->status, 200) << owner->body;
  // Hangs up before the last removal closes the socket.
  client->reset();

  // With nothing live, nothing listens.
  Ok("RemoveAgent", Json::array({other.connection.id}));
  // Looked at straight after the call, so the removal has to have settled the door before it
  // answers.
  EXPECT_FALSE(fs::exists(SocketFile()));
  EXPECT_FALSE(httpserve::TestClient::Dial(SocketFile()).ok());
}

TEST_F(AgentDoorAcceptance, AnotherUsersProcessIsTurnedAwayAndTheOwnersCallsGoOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  agentdoor::Added a = Connect({{"Work", "reader"}});
  // Connect writes straight to the store, which settles nothing, so the socket is opened by hand.
  door_->Settle();
  ASSERT_TRUE(fs::exists(SocketFile()));
  // Loosened for this test alone, so that only the door's own check stands in the way.
  ::chmod(run_.c_str(), 0755);
  ::chmod((fs::path(run_) / "tavry").c_str(), 0755);
  ::chmod(SocketFile().c_str(), 0666);
  // The sink may be called from other threads, so the text it gathers needs a lock.
  base::Mutex mu;
  std::string logged;
  base::SetLogSink([&](std::string_view line) {
    base::MutexLock lock(mu);
    logged += line;
  });
  // The stranger carries a valid token, so only its user id can be the reason to refuse it.
  cli::Ran stranger =
      cli::RunChild("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/curl", "-sS",
                     "--max-time", "30", "--unix-socket", SocketFile(), "-H",
                     "Authorization: Bearer " + a.token, "http://tavry/v1/status"},
                    env_);
  // The sink holds references to locals of this test and must be gone before they are.
  base::SetLogSink(nullptr);
  // curl exits with 0 on any HTTP answer unless told otherwise, so a non-zero code means there was
  // no proper answer at all.
  EXPECT_NE(stranger.code, 0) << stranger.out;
  EXPECT_EQ(stranger.out.find(a.connection.name), std::string::npos) << stranger.out;
  {
    base::MutexLock lock(mu);
    EXPECT_NE(logged.find("user 65534"), std::string::npos) << logged;
  }
  auto client = httpserve::TestClient::Dial(SocketFile());
  ASSERT_TRUE(client.ok());
  auto mine = (*client)->Do("GET", "/v1/status", "", {{"Authorization", "Bearer " + a.token}});
  ASSERT_TRUE(mine.ok());
  EXPECT_EQ(mine->status, 200);
}

TEST_F(AgentDoorAcceptance, EveryRefusalLeavesTheVaultAsItWas) {
  SetRoles roles(C());
  // The person is a commenter in Ref, so granting writer there asks for more than they have.
  roles.Set("Ref", "commenter");
  door_->SetRightsForTesting(&roles);
  agentdoor::Added a = Connect({{"Work", "writer"}}, "A");
  agentdoor::Added b = Connect({{"Ref", "reader"}}, "B");
  const std::string plan = FileText("Work/Plan.md"), guide = FileText("Ref/Guide.md");
  // A current version, so that no refusal below can be blamed on a stale one.
  const std::string v = Version(b.token, "Ref/Guide.md");
  struct Write {
    std::string tool;
    agentdoor::Args args;
  } writes[] = {
      {"add_comment", {{"note", "Ref/Guide.md"}, {"text", "hm"}}},
      {"propose_edit", {{"note", "Ref/Guide.md"}, {"version", v}, {"text", "x"}}},
      {"create_note", {{"folder", "Ref"}, {"title", "T"}}},
      {"edit_note",
       {{"note", "Ref/Guide.md"}, {"version", v}, {"edits", {{{"old", "read"}, {"new", "x"}}}}}},
      {"append_to_note", {{"note", "Ref/Guide.md"}, {"text", "x"}}},
      {"rename_note", {{"note", "Ref/Guide.md"}, {"title", "G"}}},
      {"move_note", {{"note", "Ref/Guide.md"}, {"folder", ""}}},
      {"trash_note", {{"note", "Ref/Guide.md"}}},
      {"set_property", {{"note", "Ref/Guide.md"}, {"name", "s"}, {"value", "x"}}},
      {"remove_property", {{"note", "Ref/Guide.md"}, {"name", "s"}}},
  };
  for (const Write& w : writes) {
    auto got = As(b.token, w.tool, w.args);
    ASSERT_FALSE(got.ok()) << w.tool;
    EXPECT_EQ(got.error().Text(), "this connection may not use " + w.tool) << w.tool;
  }

  const std::string other = "0123456789abcdef0123456789abcdef";
  // The first three rows are each stopped by a different check of a grant: the role is not one an
  // agent can have, the folder is unknown, the role outranks the person's own. The last comes
  // while no pairing is open, so no code can match.
  struct Refusal {
    std::string method;
    Json args;
    std::string error;
  } refusals[] = {
      {"SetAgentGrant", Json::array({a.connection.id, Json{{FolderID("Work"), "owner"}}}),
       "an agent reads, suggests or writes; nothing more"},
      {"SetAgentGrant", Json::array({a.connection.id, Json{{other, "reader"}}}),
       "a folder in the grant is not in this vault"},
      {"SetAgentGrant", Json::array({a.connection.id, Json{{FolderID("Ref"), "writer"}}}),
       "an agent cannot be given more than you have"},
      {"ApproveAgentPairing", Json::array({"1234", "X", Json::object(), 0, false, 0}),
       "agentdoor: the code does not match"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(ErrorOf(r.method, r.args), r.error) << r.args;

  Ok("PauseAgent", Json::array({a.connection.id, true}));
  EXPECT_EQ(As(a.token, "append_to_note", {{"note", "Work/Plan.md"}, {"text", "x"}}).error().Text(),
            agentdoor::ClosedText(agentdoor::ErrPaused));
  // Resumed first, so the next refusal can only come from the expiry.
  Ok("PauseAgent", Json::array({a.connection.id, false}));
  Ok("SetAgentExpiry", Json::array({a.connection.id, 1000}));
  EXPECT_EQ(As(a.token, "append_to_note", {{"note", "Work/Plan.md"}, {"text", "x"}}).error().Text(),
            agentdoor::ClosedText(agentdoor::ErrExpired));
  Ok("RemoveAgent", Json::array({a.connection.id}));
  // The token no longer resolves, so As passes the store's error on to the server.
  EXPECT_EQ(As(a.token, "read_note", {{"note", "Work/Plan.md"}}).error().Text(),
            agentdoor::ErrUnknownToken.Text());

  // An approval is held to the same rule, and the waiting agent gets nothing from a refused one.
  Ok("StartAgentPairing", Json::array());
  // Written by the agent's thread and read only after join(). Declared before the thread so that
  // it outlives it.
  agentdoor::Outcome waited;
  std::jthread agent([&] { waited = door_->pairing().Ask(base::Context(), "0421", "C", "c"); });
  ASSERT_TRUE(events_.WaitFor("agents:pair"));
  const size_t stored = door_->store().List().size();
  // The code is right this time, so the grant must be what stops the approval. The rows' grants
  // are used again from r.args[1]; the store must not grow.
  for (const Refusal& r : refusals) {
    if (r.method != "SetAgentGrant") continue;
    EXPECT_EQ(ErrorOf("ApproveAgentPairing", Json::array({"0421", "C", r.args[1], 0, false, 0})),
              r.error);
  }
  EXPECT_EQ(door_->store().List().size(), stored);
  // Ends the wait in Ask, which join() needs to return. The refused approvals must have left the
  // agent waiting until here.
  Ok("DenyAgentPairing", Json::array());
  agent.join();
  ASSERT_TRUE(waited.error.has_value());
  EXPECT_EQ(waited.error->Text(), agentdoor::ErrNotApproved.Text());
  EXPECT_TRUE(waited.token.empty());

  // With the vault closed, a grant cannot change.
  // The runtime counts as closing from the moment it is detached.
  Svc().StopVault(Svc().Rt({1}), {});
  // b is used, as a has been removed.
  EXPECT_EQ(ErrorOf("SetAgentGrant", Json::array({b.connection.id, Json::object()})),
            "open the vault to change what this agent may read");
  EXPECT_EQ(FileText("Work/Plan.md"), plan);
  EXPECT_EQ(FileText("Ref/Guide.md"), guide);
}

}  // namespace
}  // namespace tavry::testing
