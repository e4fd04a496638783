// The built tavry run as a child with its own HOME, runtime and configuration folders against
// tavry-doorserve over a real vault folder: what a person or a script sees of each word.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/child_test_util.h"
#include "cli/read_words.h"

namespace tavry::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Every test starts from its own folder with two notes: Work/Plan.md, which most grants cover, and
// Private/Diary.md, which serves as the note out of reach. Tests add their notes with Write(),
// start a door with Door() and then run words with Tavry(); env_ makes the child processes use
// this folder.
class AgentWords : public ::testing::Test {
 protected:
  AgentWords() {
    Write("Work/Plan.md", "# Plan\n\nship it\n");
    Write("Private/Diary.md", "# Diary\n");
    env_ = dir_.Environment();
  }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(dir_.path() + "/vault/" + rel).parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // a child started next sees the whole text.
    std::ofstream(dir_.path() + "/vault/" + rel) << text;
  }
  std::string Disk(const std::string& rel) {
    // A file that is not there reads as "", so a comparison with Disk() fails on it instead of
    // throwing.
    std::ifstream in(dir_.path() + "/vault/" + rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A door over the vault whose token is the one token file.
  std::unique_ptr<DoorChild> Door(std::vector<std::string> extra) {
    auto door = std::make_unique<DoorChild>(dir_, std::move(extra));
    EXPECT_FALSE(door->token().empty());
    // Saved in the token folder under the default name, so the words find it without --token-file;
    // token_file_ keeps the path for tests that must name it.
    token_file_ = dir_.SaveToken("agent.token", door->token());
    return door;
  }
  Ran Tavry(const std::vector<std::string>& args, const std::string& input = "") {
    return RunTavry(args, env_, input);
  }
  TestFolder dir_;
  std::vector<std::string> env_;
  std::string token_file_;
};

TEST_F(AgentWords, ReadWordsPrintForAPerson) {
  std::string long_text(20'000, 'a');
  // Line feeds go at 99, 199 and so on up to 19999, the very last character, which is then turned
  // into 'z' so that cat has to add the closing line feed itself.
  for (size_t i = 99; i < long_text.size(); i += 100) long_text[i] = '\n';
  long_text.back() = 'z';  // no closing line feed of its own
  Write("Work/Long.md", long_text);
  Write("Work/Clip.md", "# Clip\n\nfoo \x1b]52;c;aGk=\x07 bar\n");
  auto door = Door({"--grant", "Work=writer"});

  Ran ls = Tavry({"ls", "Work"});
  EXPECT_EQ(ls.code, 0) << ls.err;
  EXPECT_EQ(ls.out, "Work/Clip.md\nWork/Long.md\nWork/Plan.md\n");
  // From the root a folder is listed with a closing slash, ahead of its own notes.
  EXPECT_TRUE(Tavry({"ls"}).out.starts_with("Work/\nWork/Clip.md\n"));

  Ran cat = Tavry({"cat", "Work/Long"});
  EXPECT_EQ(cat.code, 0) << cat.err;
  // The note has 20,000 characters and a page holds 8000, so cat must follow the cursor over three
  // pages and join them without a seam.
  EXPECT_EQ(cat.out, long_text + "\n");
  EXPECT_EQ(Tavry({"cat", "Work/Plan"}).out, "# Plan\n\nship it\n");
  Ran page = Tavry({"cat", "Work/Long", "--json"});
  // With --json a single page is printed as it came, and its cursor tells where the next one
  // begins.
  EXPECT_EQ(Json::parse(page.out)["cursor"], 8000);
  EXPECT_EQ(Tavry({"cat", "--json", "Work/Long"}).out, page.out);

  Ran search = Tavry({"search", "foo"});
  EXPECT_EQ(search.code, 0) << search.err;
  EXPECT_NE(search.out.find("Work/Clip.md  (Clip)\n"), std::string::npos) << search.out;
  // Search results have their control characters written out even into a pipe, so the raw escape
  // byte must not appear anywhere in the output.
  EXPECT_NE(search.out.find("\\x1b]52;c;aGk=\\x07"), std::string::npos) << search.out;
  EXPECT_EQ(search.out.find('\x1b'), std::string::npos);
  // Piped, cat stays byte-exact.
  EXPECT_EQ(Tavry({"cat", "Work/Clip"}).out, "# Clip\n\nfoo \x1b]52;c;aGk=\x07 bar\n");

  Json history = Json::parse(Tavry({"log", "Work/Plan", "--json"}).out);
  ASSERT_FALSE(history["versions"].empty());
  Json v = history["versions"][0];
  // A log line opens with the time as When() writes it, 16 characters wide; the JSON of the same
  // history supplies the expected value.
  EXPECT_EQ(Tavry({"log", "Work/Plan"}).out.substr(0, 16), When(v["time"].get<int64_t>()));

  Ran changes = Tavry({"changes", "--limit", "1"});
  // The text and the JSON come from two runs with the same limit, so both must name the same point
  // to go on from.
  Json next = Json::parse(Tavry({"changes", "--limit=1", "--json"}).out)["next"];
  EXPECT_TRUE(changes.out.ends_with("next: --since " + std::to_string(next.get<int64_t>()) + "\n"))
      << changes.out;

  Ran status = Tavry({"agent", "status"});
  EXPECT_EQ(status.code, 0) << status.err;
  // The match stops at the century because the expiry date depends on the day the test runs.
  EXPECT_TRUE(status.out.starts_with("Agent, connected to Vault (open)\nexpires 20")) << status.out;
  EXPECT_NE(status.out.find("\ntools: search, read_note, "), std::string::npos);
}

TEST_F(AgentWords, ListingPagesOnByCursorOrAll) {
  // 1001 notes are two pages of 500 and one more. The names run from n1000 to n2000, all with four
  // digits, so their alphabetical order is also their numeric order.
  for (int i = 0; i < 1001; ++i) Write("Many/n" + std::to_string(1000 + i) + ".md", "x\n");
  // Nothing before the "=" is the empty path, which grants the whole vault.
  auto door = Door({"--grant", "=reader"});
  Ran ls = Tavry({"ls", "Many"});
  ASSERT_EQ(ls.code, 0) << ls.err;
  // 500 names and the line that tells how to go on.
  EXPECT_EQ(std::count(ls.out.begin(), ls.out.end(), '\n'), 501);
  EXPECT_TRUE(ls.out.starts_with("Many/n1000.md\n"));
  EXPECT_TRUE(ls.out.ends_with("Many/n1499.md\n… (more: tavry ls --cursor 500, or --all)\n"))
      << ls.out.substr(ls.out.size() - 100);
  Ran next = Tavry({"ls", "Many", "--cursor", "500"});
  ASSERT_EQ(next.code, 0) << next.err;
  // The cursor counts entries already shown: 500 of them, n1000 to n1499, so this page opens with
  // n1500.
  EXPECT_TRUE(next.out.starts_with("Many/n1500.md\n")) << next.out.substr(0, 100);
  // One note, n2000, is still left after this page, so the hint must appear again.
  EXPECT_TRUE(next.out.ends_with("… (more: tavry ls --cursor 1000, or --all)\n"));
  Ran all = Tavry({"ls", "--all", "Many"});
  ASSERT_EQ(all.code, 0) << all.err;
  // One line for each note and no hint, since --all leaves nothing to go on to.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 1001);
  EXPECT_TRUE(all.out.ends_with("Many/n2000.md\n")) << all.out.substr(all.out.size() - 100);
  Ran json = Tavry({"ls", "--all", "--json", "Many"});
  ASSERT_EQ(json.code, 0) << json.err;
  // The pages are joined into one JSON object instead of being printed one after another.
  EXPECT_EQ(Json::parse(json.out)["entries"].size(), 1001u);
}

// The door answers here, but the vault behind it is closed. The status word still succeeds and
// says so, a word that needs notes ends with 3, and the context word ends with 0 as it does for
// its other problems.
TEST_F(AgentWords, AClosedVault) {
  auto door = Door({"--grant", "Work=reader", "--closed"});
  Ran status = Tavry({"agent", "status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with("Agent, connected to Vault (not open in Tavry)\n"))
      << status.out;
  Ran ls = Tavry({"ls", "Work"});
  EXPECT_EQ(ls.code, 3);
  EXPECT_TRUE(ls.err.starts_with("tavry: ")) << ls.err;
  Ran context = Tavry({"agent", "context"});
  EXPECT_EQ(context.code, 0);
  // The text stops after this sentence: no permissions, memory or changes are told for a closed
  // vault.
  EXPECT_EQ(context.out,
            "# Tavry\n\nYou are connected to the Tavry vault \"Vault\" as \"Agent\". The vault is "
            "not open in Tavry right now.\n");
}

TEST_F(AgentWords, ExitCodes) {
  auto door = Door({"--grant", "Work=reader"});
  // Kept outside the token folder, so it does not count as a second connected agent in the rows
  // that name no file.
  std::string old = dir_.path() + "/old.token";
  std::ofstream(old) << "tvy_removed\n";
  // `err` is only the start of what standard error must hold. The codes are 2 for wrong usage, 4
  // for a refused token or right and 5 for a note that cannot be had. Private/Diary exists on
  // disk, yet its message leaves open whether a note is missing or just not readable.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"cat", "Private/Diary"}, 5, "tavry: no such note (or not one this connection may read)\n"},
      {{"cat", "Work/Plan", "--token-file", old},
       4,
       "tavry: this token is not connected to Tavry (removed, or never paired)\n"},
      {{"edit", "Work/Plan", "--version", "v", "--old", "ship"}, 4, "tavry: "},
      {{"cat"}, 2, "usage: tavry cat NOTE\n"},
      {{"search"}, 2, "usage: tavry search QUERY\n"},
      {{"changes", "x"}, 2, "tavry changes: unexpected \"x\"\n"},
      {{"agent"}, 2, "tavry agent — connect"},
      {{"agent", "nosuch"}, 2, "tavry agent — connect"},
      {{"mv", "a", "b", "c"}, 2, "usage:\n  tavry comment NOTE"},
      {{"ls", "--nope"}, 2, "flag provided but not defined: -nope\n"},
      {{"mcp", "extra"}, 2, "tavry mcp: unexpected \"extra\"\n"},
  };
  for (const Case& c : cases) {
    Ran r = Tavry(c.args);
    EXPECT_EQ(r.code, c.code) << testing::PrintToString(c.args) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << testing::PrintToString(c.args) << r.err;
  }
  // Comes after the table because a second token file makes the choice ambiguous, which would fail
  // the rows above that rely on there being one.
  dir_.SaveToken("second.token", door->token());
  Ran two = Tavry({"ls"});
  EXPECT_EQ(two.code, 4);
  EXPECT_EQ(two.err, "tavry: several agents are connected; say which with --token-file (in " +
                         dir_.TokenDir() + ")\n");
  door.reset();
  // The file is named because two are present now; without it the word would end with 4 over the
  // choice of token before it tried the door.
  Ran gone = Tavry({"ls", "--token-file", token_file_});
  EXPECT_EQ(gone.code, 3);
  EXPECT_TRUE(gone.err.starts_with("tavry: cannot reach Tavry (")) << gone.err;
  EXPECT_TRUE(
      gone.err.ends_with(").\nIs it running, with an agent connected or Connect an agent "
                         "open in Preferences → Agents?\n"));
}

TEST_F(AgentWords, WriteWordsChangeTheVault) {
  auto door = Door({"--grant", "Work=writer", "--trash"});
  // An edit must give the version it was based on, so the note is read first.
  std::string version = Json::parse(Tavry({"cat", "--json", "Work/Plan"}).out)["version"];
  Ran edit =
      Tavry({"edit", "Work/Plan", "--version", version, "--old", "ship it", "--new", "shipped"});
  EXPECT_EQ(edit.code, 0) << edit.err;
  EXPECT_TRUE(edit.out.starts_with("Work/Plan.md (version ")) << edit.out;
  // The note began with its heading, so the line feed before it shows that the edit put something
  // above. Only the end of the file is compared for that reason.
  EXPECT_TRUE(Disk("Work/Plan.md").ends_with("\n# Plan\n\nshipped\n")) << Disk("Work/Plan.md");
  // The version is the one from before the first edit, while "shipped" is now in the note, so the
  // refusal can only be about the version and not about text that was not found.
  Ran stale = Tavry({"edit", "Work/Plan", "--version", version, "--old", "shipped"});
  EXPECT_EQ(stale.code, 1) << stale.err;

  Ran made =
      Tavry({"new", "/Work/Ideas.md", "--file", "-", "--prop", "status = open"}, "# Ideas\n");
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_NE(Disk("Work/Ideas.md").find("# Ideas\n"), std::string::npos);
  EXPECT_NE(Disk("Work/Ideas.md").find("status: open\n"), std::string::npos)
      << Disk("Work/Ideas.md");
  // The words after the note are joined with single spaces into one line.
  EXPECT_EQ(Tavry({"append", "Work/Ideas", "one", "more"}).code, 0);
  EXPECT_TRUE(Disk("Work/Ideas.md").ends_with("one more\n")) << Disk("Work/Ideas.md");
  Ran comment = Tavry({"comment", "Work/Ideas", "looks", "good"});
  EXPECT_EQ(comment.code, 0) << comment.err;
  EXPECT_TRUE(comment.out.starts_with("commented on Work/Ideas.md (thread ")) << comment.out;
  Ran trashed = Tavry({"trash", "Work/Ideas"});
  EXPECT_EQ(trashed.out, "moved Work/Ideas.md to the trash\n") << trashed.err;
  EXPECT_FALSE(fs::exists(dir_.path() + "/vault/Work/Ideas.md"));
  // An endless file has to be stopped by the cap of 1 MiB, 1048576 bytes, while it is read.
  Ran big = Tavry({"append", "Work/Plan", "--file", "/dev/zero", "words"});
  EXPECT_EQ(big.code, 1);
  EXPECT_EQ(big.err, "tavry: /dev/zero is over the 1048576 bytes it may hold\n");
}

TEST_F(AgentWords, PairingSavesTokenFiles) {
  // Started without Door(), which would save an agent.token of its own; here the token files must
  // come from the connect word. --approve lets the door grant the pairing without a person.
  auto door = std::make_unique<DoorChild>(
      dir_, std::vector<std::string>{"--grant", "Work=reader", "--approve", "Work=writer"});
  Ran first = Tavry({"agent", "connect", "--name", "My Agent!"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(
      first.out.starts_with("Approve this agent in Tavry (Preferences → Agents). The code "
                            "shown there must be: "));
  // The file is named after the slug of "My Agent!".
  std::string file = dir_.TokenDir() + "/my-agent.token";
  EXPECT_NE(first.out.find("Waiting…\n\nConnected \"My Agent!\" to Vault. The token is in " + file +
                           " (readable only by you).\n\nClaude Code:\n  claude mcp add tavry -- " +
                           TAVRY_PROGRAM + " mcp --token-file " + file + "\n"),
            std::string::npos)
      << first.out;
  door.reset();  // a pairing window takes one agent
  door = std::make_unique<DoorChild>(
      dir_, std::vector<std::string>{"--grant", "Work=reader", "--approve", "Work=writer"});
  Ran second = Tavry({"agent", "connect", "--name=My Agent!"});
  ASSERT_EQ(second.code, 0) << second.err;
  // The same name connects a second time and gets its own file, leaving the first token in place.
  EXPECT_TRUE(fs::exists(dir_.TokenDir() + "/my-agent-2.token"));
  // The first token was made through the door that has since been stopped, so this also checks
  // that a connection outlives the process that granted it. The file is named because there are
  // two by now.
  Ran status = Tavry({"agent", "status", "--token-file", file});
  EXPECT_TRUE(status.out.starts_with("My Agent!, connected to Vault")) << status.out << status.err;
  EXPECT_EQ(Tavry({"agent", "connect", "surplus"}).code, 2);
  door.reset();

  auto closed =
      std::make_unique<DoorChild>(dir_, std::vector<std::string>{"--grant", "Work=reader"});
  Ran denied = Tavry({"agent", "connect"});
  EXPECT_EQ(denied.code, 4) << denied.err;
  EXPECT_TRUE(denied.err.starts_with("tavry: ")) << denied.err;
  closed.reset();
  Ran none = Tavry({"agent", "connect"});
  EXPECT_EQ(none.code, 3);
  EXPECT_TRUE(none.err.starts_with("tavry: cannot reach Tavry (")) << none.err;
}

TEST_F(AgentWords, ContextForASessionStart) {
  Write("Work/Memory.md", "# Memory\n\n- likes short notes\n");
  Write("Docs/Readme.md", "# Readme\n");
  // The reader grant comes first on purpose: the memory folder must be the first one that may be
  // written, Work, and not simply the first one listed.
  auto door = Door({"--grant", "Docs=reader", "--grant", "Work=writer"});
  Ran first = Tavry({"agent", "context"});
  EXPECT_EQ(first.code, 0);
  // The expected text ends inside the date, at the first digit of the year, as the rest depends on
  // when the notes were written.
  EXPECT_TRUE(first.out.starts_with(
      "# Tavry\n\nYou are connected to the Tavry vault \"Vault\" as \"Agent\". You may: read "
      "Docs; write in Work. Use the tavry MCP tools; the tavry_memory prompt says how to keep "
      "memory.\n\n## Your memory index (Work/Memory.md)\n\n# Memory\n\n- likes short notes\n\n"
      "## Changed since you last looked\n\n- Docs/Readme.md (2"))
      << first.out;
  std::string last = dir_.TokenDir() + "/kit/agent.last";
  EXPECT_TRUE(fs::exists(last));
  Ran second = Tavry({"agent", "context"});
  // The first run recorded its look and nothing has been written since, so the section goes away
  // together with its heading.
  EXPECT_EQ(second.out.find("## Changed"), std::string::npos) << second.out;
  // A record that cannot be read as a number falls back to seven days, and the notes written
  // moments ago are listed again.
  std::ofstream(last) << "not a number";
  EXPECT_NE(Tavry({"agent", "context"}).out.find("## Changed since"), std::string::npos);

  door.reset();
  // 9000 characters exceed the limit of 8000 on their own, so the cut falls inside the memory text
  // and the changes section after it is lost.
  Write("Work/Memory.md", std::string(9000, 'm'));
  door = Door({"--grant", "Docs=reader", "--grant", "Work=writer"});
  Ran cut = Tavry({"agent", "context"});
  EXPECT_EQ(cut.code, 0);
  EXPECT_TRUE(cut.out.ends_with("mmm…\n"));
  // What is kept is ASCII, one byte per character, so 7999 code points are 7999 bytes. The
  // ellipsis adds three and the line feed one, 8003 in all.
  EXPECT_EQ(cut.out.size(), 7999 + std::string("…\n").size());
  door.reset();
  Ran gone = Tavry({"agent", "context"});
  // Without a door the word still ends with 0, unlike ls, which ends with 3; a session start must
  // not fail over it.
  EXPECT_EQ(gone.code, 0);
  EXPECT_EQ(gone.out,
            "Tavry is not running on this computer: its notes and your memory there are "
            "not reachable this session.\n");
  auto paused = Door({"--grant", "Work=writer", "--paused"});
  fs::remove(dir_.TokenDir() + "/agent.token");
  dir_.SaveToken("agent.token", paused->token());
  Ran refused = Tavry({"agent", "context"});
  EXPECT_EQ(refused.out,
            "Tavry: this connection may not be used now (paused, expired or "
            "removed; see Tavry → Preferences → Agents).\n");
  // With the token folder gone, the reason in brackets is the error of the token lookup, and the
  // door is not asked.
  fs::remove_all(dir_.TokenDir());
  EXPECT_EQ(Tavry({"agent", "context"}).out,
            "Tavry: no agent connection on this computer (no agent is connected: run `tavry "
            "agent connect` first).\n");
}

// Each line the MCP client printed, parsed.
std::vector<Json> Lines(const std::string& text) {
  std::vector<Json> out;
  for (size_t at = 0; at < text.size();) {
    // Without a closing line feed find() gives npos, which min() turns into the end of the text,
    // so the last line is kept too.
    size_t end = std::min(text.find('\n', at), text.size());
    // The last argument turns exceptions off: a line that is not JSON becomes a discarded value
    // and still counts as a line.
    out.push_back(Json::parse(text.substr(at, end - at), nullptr, false));
    at = end + 1;
  }
  return out;
}

TEST_F(AgentWords, AnAgentHostSpeaksMcpThroughTavryMcp) {
  // The client is a script for node, so the test is skipped where node is not installed at this
  // path.
  if (::access("/usr/bin/node", X_OK) != 0) GTEST_SKIP() << "no node to run the MCP client";
  // The SDK starts its server with HOME, PATH and a few more only: the socket is found in the
  // cache folder then.
  auto door = std::make_unique<DoorChild>(dir_, std::vector<std::string>{"--grant", "Work=writer"},
                                          dir_.path() + "/home/.cache/tavry/agents.sock");
  std::string token = dir_.SaveToken("agent.token", door->token());
  std::string steps = dir_.path() + "/steps.json";
  // Five steps, written as one JSON array in pieces. The "text" of create_note is 1 << 20 =
  // 1,048,576 characters, so with the JSON around it the message is larger than 1 MiB.
  std::ofstream(steps) << R"([{"do":"tools"},)"
                       << R"({"do":"call","name":"read_note","arguments":{"note":"Work/Plan"}},)"
                       << R"({"do":"notify","method":"notifications/initialized"},)"
                       << R"({"do":"call","name":"create_note","arguments":{"title":"Big","text":")"
                       << std::string(1 << 20, 'x') << R"("}},)"
                       << R"({"do":"ping"}])";
  // Runs the same steps with the given token file, so the removed token and the stopped door below
  // differ from the first run in just one thing.
  auto run = [&](const std::string& file) {
    return RunChild(
        "/usr/bin/node",
        {TAVRY_MCPCLIENT, "--stdio", steps, "--", TAVRY_PROGRAM, "mcp", "--token-file", file},
        env_);
  };
  Ran client = run(token);
  std::vector<Json> lines = Lines(client.out);
  // One line for the connection, which names the server, and then one for each of the five steps.
  ASSERT_EQ(lines.size(), 6u) << client.out << client.err;
  EXPECT_EQ(lines[0]["result"]["server"]["name"], "tavry");
  EXPECT_FALSE(lines[1]["result"]["tools"].empty());
  EXPECT_EQ(lines[2]["result"]["structuredContent"]["path"], "Work/Plan.md");
  // A notification gets no answer from the server, so the client prints an empty result in its
  // place.
  EXPECT_EQ(lines[3]["result"], Json::object()) << lines[3];
  // A message over the cap is refused as over HTTP, and the session goes on.
  EXPECT_EQ(lines[4]["code"], -32700) << lines[4];
  EXPECT_NE(lines[4]["error"].get<std::string>().find("request too large"), std::string::npos);
  // The ping after the refused message shows that the session is still alive.
  EXPECT_TRUE(lines[5].contains("result")) << lines[5];

  std::string old = dir_.path() + "/old.token";
  std::ofstream(old) << "tvy_removed\n";
  std::vector<Json> refused = Lines(run(old).out);
  // With a token the door does not know, connecting already fails, so there is one error line and
  // none of the steps is run.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0]["code"], -32000);
  EXPECT_NE(refused[0]["error"].get<std::string>().find(
                "this token is not connected to Tavry (removed, or never paired)"),
            std::string::npos)
      << refused[0];
  door.reset();
  std::vector<Json> gone = Lines(run(token).out);
  ASSERT_EQ(gone.size(), 1u);
  // The token is still in its file but the door has stopped, so the text speaks of reaching Tavry
  // and not of the token.
  EXPECT_NE(gone[0]["error"].get<std::string>().find("Tavry is not reachable: is it running? ("),
            std::string::npos)
      << gone[0];
}

}  // namespace
}  // namespace tavry::cli
