// tavry-doorserve run as a child over a real vault folder, spoken to over its socket by a
// keep-alive client: the door end to end, from the socket's accept to the note file on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agentdoor/audit.h"
#include "base/fs.h"
#include "httpserve/client_test_util.h"

// POSIX leaves this declaration to the program; Door passes it on so that the child runs with the
// test's own environment.
extern char** environ;

namespace tavry {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using httpserve::TestClient;

// A new temporary folder for one test, removed with everything in it when the object goes.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string and
    // not a literal.
    std::string t = "/tmp/tavry-doorserve-XXXXXX";
    path_ = ::mkdtemp(t.data());
  }
  ~Folder() { (void)base::RemoveAll(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One run of tavry-doorserve; stopped with SIGTERM when it goes.
class Door {
 public:
  // Starts the child and returns once it has said "ready" or its output has ended. A child that
  // ends early leaves token_ empty, which a test can check.
  Door(const std::string& root, std::vector<std::string> extra) {
    socket_ = root + "/run/agents.sock";
    std::vector<std::string> args = {TAVRY_DOORSERVE, "--vault",  root + "/vault", "--state",
                                     root + "/state", "--socket", socket_};
    args.insert(args.end(), extra.begin(), extra.end());
    // argv points into the strings of `args`, so it is filled only after the last insert, which
    // could move them, and `args` has to outlive the spawn. posix_spawn wants the null at the end.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // With O_CLOEXEC the child inherits neither pipe end as such; the dup2 below gives it just the
    // write end, as its standard output.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    // The parent's write end is closed next. Left open, it would keep the pipe from ever reporting
    // its end, and the loop below would hang if the child died before "ready".
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Its first lines: the token, then "ready" once the socket listens.
    std::string text;
    char buf[256];
    // A read may stop in the middle of a line, so the search runs over all the text so far and not
    // over the last piece.
    while (text.find("ready\n") == std::string::npos) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    size_t at = text.find("token ");
    // "token " is 6 characters long. With "token abc\n" at 0 the newline is at 9, so the length is
    // 9 - 0 - 6 = 3 and token_ becomes "abc".
    if (at != std::string::npos) token_ = text.substr(at + 6, text.find('\n', at) - at - 6);
  }
  ~Door() {
    if (pid_ > 0) Stop();
  }
  // SIGTERM, then the exit status.
  int Stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child as reaped, so the destructor does not signal a process id that may belong to
    // another process by then.
    pid_ = 0;
    // A child ended by a signal has no exit status and gives -1, so a test expecting 0 also proves
    // that SIGTERM was handled.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& token() const { return token_; }
  // Opens a new connection at each call. EXPECT does not end the test, so a failed dial is
  // recorded and null is returned.
  std::unique_ptr<TestClient> Dial() {
    auto c = TestClient::Dial(socket_);
    EXPECT_TRUE(c.ok()) << c.error().Text();
    return c.ok() ? std::move(c).value() : nullptr;
  }
  TestClient::Headers Auth() const { return {{"Authorization", "Bearer " + token_}}; }

 private:
  pid_t pid_ = 0;
  std::string socket_;
  std::string token_;
};

// Gives each test a vault with one note in Work and one in Private. A Door is a local of the test
// body, so it is stopped before dir_ removes the folder under it.
class DoorServe : public ::testing::Test {
 protected:
  DoorServe() {
    fs::create_directories(dir_.path() + "/vault/Work");
    fs::create_directories(dir_.path() + "/vault/Private");
    std::ofstream(dir_.path() + "/vault/Work/Plan.md") << "# Plan\n\nship it\n";
    std::ofstream(dir_.path() + "/vault/Private/Diary.md") << "# Diary\n";
  }
  // Reads the note past the door, straight from disk. A missing file gives an empty string.
  std::string Disk(const std::string& rel) {
    std::ifstream in(dir_.path() + "/vault/" + rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Rpc(int id, const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
  }
  Folder dir_;
};

TEST_F(DoorServe, McpOverTheSocketChangesTheNoteOnDisk) {
  Door door(dir_.path(), {"--grant", "Work=writer", "--trash"});
  ASSERT_FALSE(door.token().empty());
  auto client = door.Dial();
  ASSERT_NE(client, nullptr);
  auto init = client->Do("POST", "/mcp", Rpc(1, "initialize", {{"protocolVersion", "2025-06-18"}}),
                         door.Auth());
  ASSERT_TRUE(init.ok()) << init.error().Text();
  EXPECT_EQ(init->status, 200);
  // The calls that follow on `client` reuse this connection, so it has to stay open after the
  // reply.
  EXPECT_TRUE(init->keep_alive);
  EXPECT_EQ(Json::parse(init->body)["result"]["protocolVersion"], "2025-06-18");

  auto read = client->Do(
      "POST", "/mcp",
      Rpc(2, "tools/call", {{"name", "read_note"}, {"arguments", {{"note", "Work/Plan"}}}}),
      door.Auth());
  ASSERT_TRUE(read.ok());
  Json page = Json::parse(read->body)["result"]["structuredContent"];
  // The edit sends back the version that the read returned, tying the change to the text the
  // client saw.
  auto edit =
      client->Do("POST", "/mcp",
                 Rpc(3, "tools/call",
                     {{"name", "edit_note"},
                      {"arguments",
                       {{"note", "Work/Plan"},
                        {"version", page["version"]},
                        {"edits", Json::array({{{"old", "ship it"}, {"new", "shipped"}}})}}}}),
                 door.Auth());
  ASSERT_TRUE(edit.ok());
  EXPECT_FALSE(Json::parse(edit->body)["result"].contains("isError")) << edit->body;
  // Compares only the end of the file, so text placed before the heading does not fail the test.
  EXPECT_TRUE(Disk("Work/Plan.md").ends_with("# Plan\n\nshipped\n")) << Disk("Work/Plan.md");

  // Sent without a token and still answered 405 and not 401: the method is refused whoever asks.
  auto events = client->Do("GET", "/mcp");
  ASSERT_TRUE(events.ok());
  EXPECT_EQ(events->status, 405);
  EXPECT_EQ(events->Header("Allow"), "POST");
  // One byte more than 1,048,576, which is 1024 * 1024. It goes over a connection of its own, so
  // `client` stays usable whatever the door does with this one after refusing.
  auto big = door.Dial()->Do("POST", "/mcp", std::string(1'048'577, ' '), door.Auth());
  ASSERT_TRUE(big.ok()) << big.error().Text();
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(Json::parse(big->body)["error"]["message"], "request too large");

  auto ended = client->Do("DELETE", "/v1/connection", "", door.Auth());
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended->status, 200);
  // Same socket and same token as before: the 401 shows that the DELETE ended the token's access
  // while the HTTP connection went on serving.
  auto gone = client->Do("POST", "/mcp", Rpc(4, "ping"), door.Auth());
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->status, 401);
  EXPECT_EQ(gone->body, "this token is not connected to Tavry (removed, or never paired)\n");
  EXPECT_EQ(door.Stop(), 0);
}

TEST_F(DoorServe, ApprovedPairingGetsAWorkingToken) {
  Door door(dir_.path(), {"--grant", "Work=reader", "--approve", "Work=reader"});
  // Pairing carries no Authorization header, as the caller has no token yet; the reply brings one.
  auto paired = door.Dial()->Do("POST", "/v1/pair", R"({"code":"0421","name":"Helper"})");
  ASSERT_TRUE(paired.ok()) << paired.error().Text();
  ASSERT_EQ(paired->status, 200) << paired->body;
  std::string token = Json::parse(paired->body)["token"];
  // Uses the token from the pairing and not door.token(), on a new connection, so the name and
  // folders returned belong to the paired helper.
  auto status = door.Dial()->Do("GET", "/v1/status", "", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(status.ok());
  Json s = Json::parse(status->body);
  EXPECT_EQ(s["name"], "Helper");
  EXPECT_EQ(s["folders"], Json::parse(R"([{"path":"Work","role":"reader"}])"));
}

TEST_F(DoorServe, TheAuditChainGoesOnAfterARestart) {
  // Both runs share one state folder, and each Door is stopped before the next starts, so the
  // second has to pick up the chain from disk.
  for (int run = 0; run < 2; ++run) {
    Door door(dir_.path(), {"--grant", "Work=reader"});
    auto got = door.Dial()->Do("GET", "/v1/note?ref=Work/Plan", "", door.Auth());
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(door.Stop(), 0);
  }
  std::vector<std::string> lines;
  auto names = base::ReadDirNames(dir_.path() + "/state/agents-audit").value();
  // A directory listing has no promised order, and the lines must be joined in the order of the
  // file names for the chain to be checked.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream in(dir_.path() + "/state/agents-audit/" + n);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // One line for each run's single request, so starting and stopping add none.
  ASSERT_EQ(lines.size(), 2u);
  // The second run's line carries the hash of the first run's line, which links them across the
  // restart.
  EXPECT_EQ(Json::parse(lines[1])["prev"], agentdoor::AuditLineHash(lines[0]));
  EXPECT_EQ(Json::parse(lines[0])["result"], "ok");
}

// Each line the MCP client printed, parsed.
std::vector<Json> RunClient(const std::string& args) {
  std::vector<Json> out;
  // The shell splits `args` into words. Standard error is thrown away, so only what the client
  // prints on standard output is parsed.
  FILE* p = ::popen(("node " TAVRY_MCPCLIENT " " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  std::string text;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  ::pclose(p);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline still counts: in "{}\n[]" the lines are 0 to 2 and 3 to 5,
    // then `at` becomes 6 and the loop ends.
    if (end == std::string::npos) end = text.size();
    // With exceptions off, a line that is not JSON becomes a discarded value and keeps its place
    // in the count.
    out.push_back(Json::parse(text.substr(at, end - at), nullptr, false));
    at = end + 1;
  }
  return out;
}

TEST_F(DoorServe, TheProtocolsOwnClientSpeaksToIt) {
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no node to run the MCP client";
  Door door(dir_.path(), {"--grant", "Work=writer"});
  std::string steps = dir_.path() + "/steps.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the client reads it.
  std::ofstream(steps)
      << R"([{"do":"tools"},)"
      << R"({"do":"call","name":"read_note","arguments":{"note":"Work/Plan"}},)"
      << R"({"do":"call","name":"read_note","arguments":{"note":"Private/Diary"}},)"
      << R"({"do":"read","uri":"tavry://note/Work/Plan"},)"
      << R"({"do":"prompt","name":"tavry_memory"},{"do":"ping"}])";
  std::string socket = dir_.path() + "/run/agents.sock";
  auto lines = RunClient("--socket " + socket + " --token " + door.token() + " " + steps);
  // One line for the connection itself and one for each of the six steps, so step i is at lines[i]
  // counting from 1.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0]["result"]["server"]["name"], "tavry");
  bool edit = false;
  for (const Json& t : lines[1]["result"]["tools"]) edit = edit || t["name"] == "edit_note";
  EXPECT_TRUE(edit);
  EXPECT_EQ(lines[2]["result"]["structuredContent"]["path"], "Work/Plan.md");
  // Private/Diary exists on disk, but the grant covers only Work. The refusal is worded to fit a
  // missing note as well, so it does not tell which it was.
  EXPECT_TRUE(lines[3]["result"]["isError"].get<bool>());
  EXPECT_EQ(lines[3]["result"]["content"][0]["text"],
            "no such note (or not one this connection may read)");
  EXPECT_EQ(lines[4]["result"]["contents"][0]["text"], "# Plan\n\nship it\n");
  EXPECT_EQ(lines[5]["result"]["description"], "Keeping memory in Tavry");
  EXPECT_TRUE(lines[6].contains("result"));

  auto refused = RunClient("--socket " + socket + " --token tvy_removed-or-never " + steps);
  // With an unknown token the client stops at connecting: one error line, and none of the six
  // steps is run.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["code"], 401);
  EXPECT_NE(refused[0]["error"].get<std::string>().find(
                "this token is not connected to Tavry (removed, or never paired)"),
            std::string::npos);
}

}  // namespace
}  // namespace tavry
