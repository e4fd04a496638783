// The built tavry against a scripted door on its socket: the exact requests each word sends, how
// it prints answers the real door gives only rarely, and the MCP proxy's relaying.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/child_test_util.h"

namespace tavry::cli {
namespace {

namespace fs = std::filesystem;
using httpserve::HttpRequest;
using httpserve::HttpResponse;
using Json = nlohmann::json;

HttpResponse JsonAnswer(int status, const std::string& body) {
  return {status, {{"Content-Type", "application/json"}}, body};
}

// Each test gets its own folder holding the socket and the token. A door listens there only after
// the test calls Answer or makes one, so a test may also run the program with nothing listening.
class AgentClient : public ::testing::Test {
 protected:
  // The socket's folder has to exist before a door can bind in it. The token saved here is the one
  // the tests later expect after "Bearer".
  AgentClient() {
    fs::create_directories(fs::path(dir_.Socket()).parent_path());
    dir_.SaveToken("agent.token", "tvy_token");
  }
  // Every word answered with `body` and status 200, the requests recorded.
  void Answer(const std::string& body, int status = 200) {
    // The old door must be gone before the new one takes the same socket path; assigning alone
    // would build the new one while the old still stood. Replacing it also starts the record of
    // requests afresh.
    door_.reset();
    door_ = std::make_unique<ScriptedDoor>(
        dir_.Socket(), [body, status](const HttpRequest&) { return JsonAnswer(status, body); });
  }
  Ran Tavry(const std::vector<std::string>& args, const std::string& input = "",
            std::vector<std::string> extra_env = {}) {
    std::vector<std::string> env = dir_.Environment();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return RunTavry(args, env, input);
  }
  // Gives an empty request when none arrived, so a failed run shows up as a mismatch instead of
  // reading the back of an empty list.
  HttpRequest Last() {
    auto all = door_->Requests();
    return all.empty() ? HttpRequest{} : all.back();
  }
  TestFolder dir_;
  std::unique_ptr<ScriptedDoor> door_;
};

TEST_F(AgentClient, ReadWordsAskTheirRoutes) {
  Answer("{}");
  // The targets fix the details of the query: parameters come in alphabetical order, a space
  // becomes "+", and a slash in a note's name becomes "%2F". A depth or since of 0 is left out, so
  // "--since 0" sends just "/v1/changes?". Options may stand before, after or between the words,
  // and "--" makes what follows a plain word even when it begins with dashes.
  struct Case {
    std::vector<std::string> args;
    std::string target;
  } cases[] = {
      {{"ls"}, "/v1/notes?folder="},
      {{"ls", "My Notes", "--limit", "3"}, "/v1/notes?folder=My+Notes&limit=3"},
      {{"cat", "Work/Plan", "--json"}, "/v1/note?ref=Work%2FPlan"},
      {{"cat", "--json", "Work/Plan"}, "/v1/note?ref=Work%2FPlan"},
      {{"cat", "--json", "--", "--plan"}, "/v1/note?ref=--plan"},
      {{"search", "big", "--limit=2", "plans"}, "/v1/search?limit=2&q=big+plans"},
      {{"graph", "A", "--mode", "path", "--depth", "0"}, "/v1/graph?mode=path&ref=A"},
      {{"graph", "A", "--depth", "2", "--to", "B"}, "/v1/graph?depth=2&ref=A&to=B"},
      {{"changes", "--since", "0"}, "/v1/changes?"},
      {{"changes", "--since", "17"}, "/v1/changes?since=17"},
      {{"agent", "status"}, "/v1/status?"},
      {{"log", "A"}, "/v1/history?ref=A"},
  };
  for (const Case& c : cases) {
    Ran r = Tavry(c.args);
    EXPECT_EQ(r.code, 0) << testing::PrintToString(c.args) << r.err;
    HttpRequest got = Last();
    EXPECT_EQ(got.target, c.target) << testing::PrintToString(c.args);
    EXPECT_EQ(got.Header("host"), "tavry");
    EXPECT_EQ(got.Header("authorization"), "Bearer tvy_token");
    EXPECT_EQ(got.Header("x-tavry-door"), "cli");
  }
  // A run's name reaches the door from the environment, without any option on the command line.
  Tavry({"ls"}, "", {"TAVRY_RUN=run-7"});
  EXPECT_EQ(Last().Header("x-tavry-run"), "run-7");
}

TEST_F(AgentClient, PrintedForAPerson) {
  // A time of 0 prints as 16 spaces, the width of "2026-12-30 17:29", so the columns still line
  // up; 1798651768728 is in milliseconds and gives that date in UTC. Authors fill 20 columns
  // counted in characters: "björn" gets 15 spaces although it takes six bytes. The first edge has
  // capitalised keys, which must be read like lower-case ones. A newline in a snippet prints as a
  // space, and an answer that is not JSON prints nothing yet exits with 0.
  struct Case {
    std::vector<std::string> args;
    std::string body, out;
  } cases[] = {
      {{"log", "A"},
       R"({"versions":[{"time":0,"author":"ann","summary":"made"},)"
       R"({"time":1798651768728,"author":"björn","summary":"x"}]})",
       std::string(16, ' ') + "  ann                  made\n2026-12-30 17:29  björn" +
           std::string(15, ' ') + " x\n"},
      {{"graph", "A"},
       R"({"edges":[{"Kind":"link","Path":"B.md","Reason":"links to"},)"
       R"({"kind":"tag","label":"#x","from":"A.md","path":"C.md","reason":"shares"}]})",
       "link      B.md  (links to)\ntag #x    A.md → C.md  (shares)\n"},
      {{"graph", "A"},
       R"({"edges":[{"kind":"backlink","path":"B.md","reason":"linked from"}],"truncated":true})",
       "backlink  B.md  (linked from)\n… (more than the limit; the note's own links come first)\n"},
      {{"search", "q"},
       R"({"hits":[{"path":"A.md","title":"A","snippet":"one\ntwo"},{"path":"B.md","title":"B"}]})",
       "A.md  (A)\n    one two\nB.md  (B)\n"},
      {{"changes"},
       R"({"changes":[{"path":"A.md","modified":0},{"path":"B.md","modified":0,"author":"c"}],)"
       R"("next":5})",
       std::string(16, ' ') + "  A.md\n" + std::string(16, ' ') +
           "  B.md  by c\nnext: --since 5\n"},
      {{"agent", "status"},
       R"({"name":"N","vault":"V","expires":0,"tools":["a","b"],"vaultOpen":false})",
       "N, connected to V (not open in Tavry)\nexpires never\ntools: a, b\n"},
      {{"ls"},
       R"({"entries":[{"path":"A","folder":true}],"truncated":true,"cursor":500})",
       "A/\n… (more: tavry ls --cursor 500, or --all)\n"},
      {{"ls"}, "not json", ""},
  };
  for (const Case& c : cases) {
    Answer(c.body);
    Ran r = Tavry(c.args);
    EXPECT_EQ(r.code, 0) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(AgentClient, RefusalsAndTheirExitCodes) {
  // The message is the JSON answer's error field, or the plain body as for 401, and ends in one
  // newline either way. 401 and 403 share exit code 4, while 400 shows the general code 1.
  struct Case {
    int status;
    std::string body;
    int code;
    std::string err;
  } cases[] = {
      {401, "a token is needed\n", 4, "tavry: a token is needed\n"},
      {403, R"({"error":"this connection may not write here"})", 4,
       "tavry: this connection may not write here\n"},
      {404, R"({"error":"no such note"})", 5, "tavry: no such note\n"},
      {503, R"({"error":"the vault is not open"})", 3, "tavry: the vault is not open\n"},
      {400, R"({"error":"bad arguments"})", 1, "tavry: bad arguments\n"},
  };
  for (const Case& c : cases) {
    Answer(c.body, c.status);
    // One reading and one writing word, since both must treat a refusal alike.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"cat", "A"}, std::vector<std::string>{"trash", "A"}}) {
      Ran r = Tavry(args);
      EXPECT_EQ(r.code, c.code) << c.status << " " << args[0];
      EXPECT_EQ(r.err, c.err) << c.status << " " << args[0];
    }
  }
}

TEST_F(AgentClient, CatPagesOnAndStopsOnARepeatedPage) {
  // Each page's cursor is what the next request must send: none, then 4, then 7, until null ends
  // the note. The pieces join without anything added between them, so the expected text depends on
  // the spaces inside the pages.
  door_ = std::make_unique<ScriptedDoor>(dir_.Socket(), [](const HttpRequest& r) {
    std::string cursor = r.Query("cursor");
    if (cursor.empty()) return JsonAnswer(200, R"({"text":"one ","cursor":4})");
    if (cursor == "4") return JsonAnswer(200, R"({"text":"two","cursor":7})");
    return JsonAnswer(200, R"({"text":" three\n","cursor":null})");
  });
  Ran cat = Tavry({"cat", "A"});
  EXPECT_EQ(cat.code, 0);
  EXPECT_EQ(cat.out, "one two three\n");
  // This door gives cursor 4 whatever it is asked. The first request carries no cursor, so its
  // page is printed and 4 is followed; the second answer names 4 again, and the program stops with
  // an error after printing it. That makes two requests and "again " twice, where a client without
  // the check would loop forever.
  Answer(R"({"text":"again ","cursor":4})");
  Ran loop = Tavry({"cat", "A"});
  EXPECT_EQ(loop.code, 1);
  EXPECT_EQ(loop.out, "again again ");
  EXPECT_EQ(loop.err, "tavry: the door answered the same page twice\n");
  EXPECT_EQ(door_->Requests().size(), 2u);
}

TEST_F(AgentClient, WriteWordsSendTheirToolInput) {
  // A bare path in the answer makes every word below print the same line, so the loop can compare
  // the output once for all cases.
  Answer(R"({"path":"A.md"})");
  std::string file = dir_.path() + "/text.md";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // program reads it.
  std::ofstream(file) << "from a file\n";
  // Bodies are compared as text, with keys in alphabetical order. With --old, propose sends an
  // edit and the unreadable --file does no harm; a missing --new becomes "". For new, outer
  // slashes and a lower-case ".md" are dropped, but "Plan.MD" keeps its ending. A property splits
  // at "=": the name loses its spaces and the value keeps them, so "status = open" gives " open".
  // For append, "-" reads standard input and outranks the words, while an unreadable file falls
  // back to them. One value for prop is sent as a string, two as an array.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string target, body;
  } cases[] = {
      {{"comment", "A", "nice", "work", "--quote", "q"},
       "",
       "/v1/tools/add_comment",
       R"({"note":"A","quote":"q","text":"nice work"})"},
      {{"propose", "A", "--version", "v1", "--old", "a", "--file", "/nonexistent"},
       "",
       "/v1/tools/propose_edit",
       R"({"edits":[{"new":"","old":"a"}],"note":"A","version":"v1"})"},
      {{"propose", "A", "--version", "v1", "--file", file, "--summary", "s"},
       "",
       "/v1/tools/propose_edit",
       R"({"note":"A","summary":"s","text":"from a file\n","version":"v1"})"},
      {{"edit", "A", "--version=v", "--old", "x", "--new", "y"},
       "",
       "/v1/tools/edit_note",
       R"({"edits":[{"new":"y","old":"x"}],"note":"A","version":"v"})"},
      {{"new", "/Projects/Alpha/Plan.md/", "--prop", "status = open", "--prop", "due="},
       "",
       "/v1/tools/create_note",
       R"({"folder":"Projects/Alpha","properties":{"due":"","status":" open"},"title":"Plan"})"},
      {{"new", "Plan.MD"}, "", "/v1/tools/create_note", R"({"folder":"","title":"Plan.MD"})"},
      {{"append", "A", "--file", "-", "ignored", "--heading", "H"},
       "piped\n",
       "/v1/tools/append_to_note",
       R"({"heading":"H","note":"A","text":"piped\n"})"},
      {{"append", "A", "--file", "/nonexistent", "the", "words"},
       "",
       "/v1/tools/append_to_note",
       R"({"note":"A","text":"the words"})"},
      {{"rename", "A", "New", "Name"},
       "",
       "/v1/tools/rename_note",
       R"({"note":"A","title":"New Name"})"},
      {{"mv", "A", "Archive"}, "", "/v1/tools/move_note", R"({"folder":"Archive","note":"A"})"},
      {{"trash", "A"}, "", "/v1/tools/trash_note", R"({"note":"A"})"},
      {{"prop", "A", "status", "done"},
       "",
       "/v1/tools/set_property",
       R"({"name":"status","note":"A","value":"done"})"},
      {{"prop", "A", "tags", "x", "y"},
       "",
       "/v1/tools/set_property",
       R"({"name":"tags","note":"A","value":["x","y"]})"},
      {{"unprop", "A", "status"},
       "",
       "/v1/tools/remove_property",
       R"({"name":"status","note":"A"})"},
  };
  for (const Case& c : cases) {
    Ran r = Tavry(c.args, c.input);
    EXPECT_EQ(r.code, 0) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, "A.md\n") << testing::PrintToString(c.args);
    HttpRequest got = Last();
    EXPECT_EQ(got.target, c.target) << testing::PrintToString(c.args);
    EXPECT_EQ(got.body, c.body) << testing::PrintToString(c.args);
    EXPECT_EQ(got.Header("content-type"), "application/json");
  }
  // Counted before the faulty command lines and compared after them: an equal number proves that
  // each was refused before anything reached the door.
  size_t sent = door_->Requests().size();
  // These have too many words, too few, no version, no text to send, or a property without "=".
  // The unreadable file is an error here because, unlike above, neither --old nor any words stand
  // in for it.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"mv", "A", "B", "C"},
           {"trash", "A", "B"},
           {"unprop", "A"},
           {"edit", "A", "--version", "v"},
           {"propose", "A", "--old", "x"},
           {"propose", "A", "--version", "v", "--file", "/nonexistent"},
           {"new", "A", "--prop", "novalue"},
           {"append", "A"},
           {"comment", "A"},
           {"prop", "A", "k"}}) {
    Ran r = Tavry(args);
    EXPECT_EQ(r.code, 2) << testing::PrintToString(args);
    EXPECT_NE(r.err.find("usage:\n  tavry comment NOTE TEXT"), std::string::npos)
        << testing::PrintToString(args) << r.err;
  }
  EXPECT_EQ(door_->Requests().size(), sent);
}

TEST_F(AgentClient, WriteOutcomes) {
  // Every case runs the same word, trash, so the printed line is shown to depend on the fields of
  // the answer and not on the command. An empty list of suggestions prints nothing.
  struct Case {
    std::string body, out;
  } cases[] = {
      {R"({"suggestions":[{"suggestion":"s1","path":"A.md"}]})", "suggested s1 on A.md\n"},
      {R"({"suggestions":[]})", ""},
      {R"({"path":"A.md","thread":"t9"})", "commented on A.md (thread t9)\n"},
      {R"({"path":"A.md","trashed":true})", "moved A.md to the trash\n"},
      {R"({"path":"A.md","version":"v2"})", "A.md (version v2)\n"},
  };
  for (const Case& c : cases) {
    Answer(c.body);
    EXPECT_EQ(Tavry({"trash", "A"}).out, c.out) << c.body;
    // With --json the body comes out byte for byte, without even a newline added.
    EXPECT_EQ(Tavry({"trash", "A", "--json"}).out, c.body);
  }
}

// A door whose answers to ids above 100 wait until the test lets them go, counting how many
// requests it holds at once.
class HeldDoor {
 public:
  explicit HeldDoor(const std::string& socket)
      : door_(socket, [this](const HttpRequest& r) { return Serve(r); }) {}
  // Lets waiting handlers finish before the members are destroyed; otherwise they would wait for a
  // release that can no longer come.
  ~HeldDoor() { Release(); }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }
  // The limit of 60 seconds turns a proxy that never sends enough requests into a failed assertion
  // instead of a hanging test.
  bool WaitHeld(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_ >= n; });
  }
  int MostHeld() {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  HttpResponse Serve(const HttpRequest& r) {
    // Parsing without exceptions: malformed text gives a discarded value that contains no "id", so
    // it is answered like a notification, with 202 and an empty body.
    Json m = Json::parse(r.body, nullptr, false);
    if (r.Header("authorization") != "Bearer tvy_token") {
      return {401, {}, "this token is not connected to Tavry (removed, or never paired)\n"};
    }
    if (!m.contains("id")) return {202, {}, ""};
    // Smaller numbers and string identifiers skip the wait, which lets a test have some answers
    // overtake others.
    if (m["id"].is_number() && m["id"].get<int>() > 100) {
      std::unique_lock lock(mu_);
      // most_ keeps the peak, so it can still be read after the held requests have gone. Waiting
      // on the condition gives up the mutex, which is how several handlers can be held at once.
      most_ = std::max(most_, ++held_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      --held_;
    }
    // The extra newlines at the end must not reach the proxy's output, where each answer is
    // expected on exactly one line.
    return JsonAnswer(200,
                      R"({"jsonrpc":"2.0","id":)" + m["id"].dump() + R"(,"result":{}})" + "\n\n\n");
  }
  std::mutex mu_;
  std::condition_variable changed_;
  int held_ = 0, most_ = 0;
  bool released_ = false;
  // Declared last so that it is built after the mutex, condition and counters its handler uses,
  // and destroyed before them.
  ScriptedDoor door_;
};

TEST_F(AgentClient, McpRelaysEachLineAndAnswersInTheOrderTheyFinish) {
  HeldDoor door(dir_.Socket());
  Conversation mcp(TAVRY_PROGRAM, {"mcp"}, dir_.Environment());
  mcp.Send(R"({"jsonrpc":"2.0","id":101,"method":"tools/call"})"
           "\n");
  // Sending more only once 101 is held makes sure that "fast" really overtakes a request already
  // under way.
  ASSERT_TRUE(door.WaitHeld(1));
  // Blank lines and a notification must print nothing: the next line read has to be the answer to
  // "fast".
  mcp.Send(
      "   \n\r\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n");
  mcp.Send(R"({"jsonrpc":"2.0","id":"fast","method":"ping"})"
           "\r\n");
  EXPECT_EQ(mcp.Line(), R"({"jsonrpc":"2.0","id":"fast","result":{}})");
  door.Release();
  EXPECT_EQ(mcp.Line(), R"({"jsonrpc":"2.0","id":101,"result":{}})");
  EXPECT_EQ(mcp.Close(), 0);
  // An empty line after the close shows that no further output was left.
  EXPECT_EQ(mcp.Line(), "");
}

TEST_F(AgentClient, McpKeepsAtMost32InFlight) {
  HeldDoor door(dir_.Socket());
  Conversation mcp(TAVRY_PROGRAM, {"mcp"}, dir_.Environment());
  // Forty requests, 101 to 140, all with identifiers the door holds, so eight are left over once
  // 32 are in flight.
  for (int id = 101; id <= 140; ++id) {
    mcp.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"ping"})"
             "\n");
  }
  ASSERT_TRUE(door.WaitHeld(32));
  door.Release();
  // After the release the order of answers is open, so they are gathered in a set. Forty reads
  // giving forty different lines mean that none was lost or repeated.
  std::set<std::string> answers;
  for (int i = 0; i < 40; ++i) answers.insert(mcp.Line());
  EXPECT_EQ(answers.size(), 40u) << testing::PrintToString(answers);
  EXPECT_EQ(door.MostHeld(), 32);
  EXPECT_EQ(mcp.Close(), 0);
}

TEST_F(AgentClient, McpFailuresBecomeErrorAnswers) {
  std::string lines = R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
                      "\n"
                      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n";
  // No door listens yet. Both lines fail, but only the ping may be answered: a second line for the
  // notification would make the parse below fail.
  Ran gone = Tavry({"mcp"}, lines);
  EXPECT_EQ(gone.code, 0);
  Json answer = Json::parse(gone.out);
  EXPECT_EQ(answer["error"]["code"], -32000);
  EXPECT_EQ(answer["id"], 7);
  EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with(
      "Tavry is not reachable: is it running? ("))
      << gone.out;
  // Now a door listens, but the token is one it does not know. Its plain-text refusal becomes the
  // message of the error answer, without the trailing newline, and the refused notification again
  // stays silent.
  HeldDoor door(dir_.Socket());
  std::string other = dir_.path() + "/other.token";
  std::ofstream(other) << "tvy_removed\n";
  Ran refused = Tavry({"mcp", "--token-file", other}, lines);
  EXPECT_EQ(refused.out,
            R"x({"error":{"code":-32000,"message":"this token is not connected to Tavry )x"
            R"x((removed, or never paired)"},"id":7,"jsonrpc":"2.0"})x"
            "\n");
  // A token file that cannot be opened ends the proxy at once with exit code 4, where the failures
  // above were answered line by line and ended with 0.
  Ran no_token = Tavry({"mcp", "--token-file", dir_.path() + "/none"});
  EXPECT_EQ(no_token.code, 4);
  EXPECT_TRUE(no_token.err.starts_with("tavry mcp: open ")) << no_token.err;
}

// A line over the cap is answered as the door answers a body over it, with the message's id when
// it has one wherever it stands, and the lines after it are relayed.
TEST_F(AgentClient, McpAnswersAnOverLongLineAndGoesOn) {
  HeldDoor door(dir_.Socket());
  const std::string big(1 << 20, 'x');
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  // Padded with leading spaces to 1048575 bytes, one less than 1 << 20, this is a long line that
  // must still be relayed.
  const std::string at_most = std::string((1 << 20) - 1 - ping.size(), ' ') + ping;
  struct Case {
    std::string line, answer;
  };
  // The identifier is looked for at the top level only: 41 is found behind the large text, and the
  // nested "inner" is passed over. The second case has a space before the colon and an escaped
  // quote and a brace inside the identifier, which must come back unchanged. A message without an
  // identifier, or an array, is answered with null, even when it is a notification.
  const std::vector<Case> cases = {
      {R"({"method":"tools/call","params":{"arguments":{"text":")" + big +
           R"(","id":"inner"}},"jsonrpc":"2.0","id":41})",
       R"({"error":{"code":-32700,"message":"request too large"},"id":41,"jsonrpc":"2.0"})"},
      {R"({"id" : "a,\"}b" ,"method":"x","params":")" + big + R"("})",
       R"({"error":{"code":-32700,"message":"request too large"},"id":"a,\"}b","jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"notifications/x","params":")" + big + R"("})",
       R"({"error":{"code":-32700,"message":"request too large"},"id":null,"jsonrpc":"2.0"})"},
      {"[" + big + "]",
       R"({"error":{"code":-32700,"message":"request too large"},"id":null,"jsonrpc":"2.0"})"},
      {at_most, R"({"jsonrpc":"2.0","id":7,"result":{}})"},
  };
  for (const Case& c : cases) {
    // The short ping behind each line proves that the rest of an over-long line was skipped up to
    // its newline and not taken for another message.
    Ran ran = Tavry({"mcp"}, c.line + "\n" + ping + "\n");
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, c.answer + "\n" + R"({"jsonrpc":"2.0","id":7,"result":{}})" + "\n")
        << c.line.substr(0, 80);
  }
}

TEST_F(AgentClient, AnUnknownWordIsAUsageErrorNamingTheCommands) {
  // No door is started, so the refusal has to come from the program itself.
  Ran typo = Tavry({"lss", "Work"});
  EXPECT_EQ(typo.code, 2);
  EXPECT_EQ(typo.out, "");
  // Only the start and the end of the list are compared, which leaves the words in the middle free
  // to change.
  EXPECT_TRUE(
      typo.err.starts_with("tavry: no command or folder \"lss\"; the commands are help, "
                           "version, doctor, ls, cat, log, mcp, agent, graph, search, "
                           "changes, comment, "))
      << typo.err;
  EXPECT_TRUE(typo.err.ends_with(", unprop (tavry help)\n")) << typo.err;
}

}  // namespace
}  // namespace tavry::cli
