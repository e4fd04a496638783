// The host kit's parts in process: the JSON and TOML edits, the diff a person is shown, the kit
// record's file, and the step primitives with fake host commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/child_test_util.h"
#include "cli/host_edits.h"
#include "cli/json_form.h"
#include "cli/kit.h"
#include "cli/kit_record.h"
#include "cli/show_diff.h"

namespace tavry::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Two brace forms meet here: the list of pairs becomes an object, and the inner list of two
// strings becomes the array ["/bin/tavry", "mcp"].
const Json kEntry = {{"type", "local"}, {"command", {"/bin/tavry", "mcp"}}};
// The path runs from the outermost key to the entry itself, so the last word names the member to
// add and the ones before it name objects to enter or make.
const std::vector<std::string> kKeys = {"mcp", "servers", "tavry"};

TEST(JsonEdits, SetJSONPathAtTheKeys) {
  // The expected file in full: two blanks a level, "command" sorted before "type" although kEntry
  // names them the other way round, and one closing line feed.
  const std::string entry =
      "{\n  \"mcp\": {\n    \"servers\": {\n      \"tavry\": {\n        \"command\": [\n"
      "          \"/bin/tavry\",\n          \"mcp\"\n        ],\n        \"type\": \"local\"\n"
      "      }\n    }\n  }\n}\n";
  // Empty text, text of blanks alone and a null "mcp" all give this same file, so null on the way
  // to the entry counts as a missing object.
  EXPECT_EQ(SetJSONPath("", false, kKeys, kEntry).value(), entry);
  EXPECT_EQ(SetJSONPath(" \n", true, kKeys, kEntry).value(), entry);
  EXPECT_EQ(SetJSONPath("{\"mcp\": null}", true, kKeys, kEntry).value(), entry);
  // Re-sorted and re-indented; numbers in their shortest form; "<", ">", "&" escaped.
  EXPECT_EQ(SetJSONPath("{\"z\": 1.0, \"a\": \"<&>\", \"m\": [], \"e\": {}, \"mcp\": {}}", true,
                        {"mcp", "x"}, 2.5)
                .value(),
            "{\n  \"a\": \"\\u003c\\u0026\\u003e\",\n  \"e\": {},\n  \"m\": [],\n  \"mcp\": {\n"
            "    \"x\": 2.5\n  },\n  \"z\": 1\n}\n");
  // One refusal for each stage of the path: the first key holds an array, the second a number, the
  // last is taken. Null is replaced higher up, yet under "tavry" it counts as an entry, because
  // nothing at the last key is ever overwritten here.
  struct Case {
    const char* text;
    std::string error;
  } refused[] = {
      {"{\"mcp\": []}", "mcp is not an object; add the tavry server yourself"},
      {"{\"mcp\": {\"servers\": 3}}", "servers is not an object; add the tavry server yourself"},
      {"{\"mcp\": {\"servers\": {\"tavry\": null}}}",
       "a tavry entry is there already; take it out and run setup again"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(SetJSONPath(c.text, true, kKeys, kEntry).error().Text(), c.error) << c.text;
  }
  // Cut short, an array at the top, a comment, and a broken literal. The text between the brackets
  // varies with the input, so the two ends of the message are checked around it.
  for (const char* text : {"{\"mcp\": ", "[1]", "// a comment\n{}", "nul"}) {
    std::string error = SetJSONPath(text, true, kKeys, kEntry).error().Text();
    EXPECT_TRUE(error.starts_with("the file is not JSON setup can change (")) << error;
    EXPECT_TRUE(error.ends_with("); add the tavry server yourself")) << error;
  }
  // One hundred thousand open arrays would take a recursive walk just as many levels down, so the
  // refusal has to come from a look at the text first.
  std::string deep(100000, '[');
  EXPECT_FALSE(SetJSONPath(deep, true, kKeys, kEntry).ok()) << "refused before any recursion";
}

TEST(JsonEdits, AddSessionHookAppendsAfterOthers) {
  const std::string other =
      "{\"hooks\": {\"SessionStart\": [{\"matcher\": \"x\", \"hooks\": [{\"type\": \"command\", "
      "\"command\": \"echo hi\"}]}], \"Stop\": []}, \"keep\": true}";
  // The result is parsed again, so these checks hold for the content and its order and not for the
  // layout.
  Json got = Json::parse(AddSessionHook(other, true, "/bin/tavry agent context").value());
  ASSERT_EQ(got["hooks"]["SessionStart"].size(), 2u);
  EXPECT_EQ(got["hooks"]["SessionStart"][0]["matcher"], "x");
  EXPECT_EQ(got["hooks"]["SessionStart"][1], HookEntry("/bin/tavry agent context"));
  EXPECT_EQ(got["hooks"]["SessionStart"][1]["matcher"], "startup|resume|clear|compact");
  EXPECT_EQ(got["keep"], true);
  EXPECT_EQ(got["hooks"]["Stop"], Json::array());

  // The first result is fed back with a command under another path. It is still refused, so an
  // earlier hook is recognised without the two commands being equal.
  auto twice = AddSessionHook(JsonForm(got), true, "/other/tavry agent context");
  EXPECT_EQ(twice.error().Text(), "a tavry session hook is there already");
  // A "hooks" or "SessionStart" of another kind is replaced.
  Json replaced = Json::parse(AddSessionHook("{\"hooks\": [1]}", true, "c").value());
  EXPECT_EQ(replaced, Json({{"hooks", {{"SessionStart", {HookEntry("c")}}}}}));
  replaced = Json::parse(AddSessionHook("{\"hooks\": {\"SessionStart\": 7}}", true, "c").value());
  EXPECT_EQ(replaced["hooks"]["SessionStart"].size(), 1u);
  EXPECT_TRUE(AddSessionHook("{,}", true, "c")
                  .error()
                  .Text()
                  .starts_with("hooks.json is not JSON setup can change ("));
}

TEST(TomlEdit, AppendsOneTableAfterOneBlankLine) {
  // The quotes in the program's path must come out escaped, or the TOML string would end at the
  // first of them.
  const std::string table =
      "[mcp_servers.tavry]\ncommand = \"/opt/a \\\"b\\\"/tavry\"\nargs = [\"mcp\", "
      "\"--token-file\", \"/t/x.token\"]\n";
  // Three closing line feeds shrink to the end of the line and one blank line; below, a last line
  // without a line feed gains both. Empty text gets the same two line feeds, so that file starts
  // with blank lines.
  EXPECT_EQ(CodexTomlEdit("model = \"o3\"\n\n\n", "/opt/a \"b\"/tavry", "/t/x.token").value(),
            "model = \"o3\"\n\n" + table);
  EXPECT_EQ(CodexTomlEdit("model = 1", "/opt/a \"b\"/tavry", "/t/x.token").value(),
            "model = 1\n\n" + table);
  EXPECT_EQ(CodexTomlEdit("", "/opt/a \"b\"/tavry", "/t/x.token").value(), "\n\n" + table);
  // The search for an earlier table goes by text, so a header in a comment is enough to refuse the
  // edit.
  EXPECT_EQ(CodexTomlEdit("# [mcp_servers.tavry] was here\n", "t", "x").error().Text(),
            "~/.codex/config.toml has a tavry MCP server already; take it out and run setup "
            "again");
  EXPECT_EQ(TomlStrings({"a", "<b>"}), "\"a\", \"\\u003cb\\u003e\"");
}

TEST(ShowDiff, OnlyChangedLines) {
  // Lines are compared with their line feeds. In the second case "b" ends the old text without one
  // and has one in the new text, so it is shown as taken out and put in again. In the last case
  // the second blank line gives way to "[t]", which leaves a removed line with nothing after the
  // sign.
  struct Case {
    const char* before;
    const char* after;
    const char* shown;
  } cases[] = {
      {"a\nb\n", "a\nb\nc\n", "  + c"},
      {"a\nb", "a\nb\nc", "  - b\n  + b\n  + c"},
      {"a\nb\nc\n", "a\nB\nc\n", "  - b\n  + B"},
      {"a\nb\nc\n", "a\n", "  - b\n  - c"},
      {"", "x\ny\n", "  + x\n  + y"},
      {"same\n", "same\n", ""},
      {"a\n\n\n", "a\n\n[t]\n", "  - \n  + [t]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowDiff(c.before, c.after), c.shown) << c.before;
}

TEST(KitRecord, FileFormAndRoundTrip) {
  TestFolder dir;
  Env env;
  // This folder does not exist yet; saving has to make it together with "kit" inside it.
  env.token_dir = dir.path() + "/agents";
  KitRecord none{.host = "openclaw", .token = "/t/a.token", .at = 7};
  EXPECT_EQ(RecordJson(none),
            "{\n  \"host\": \"openclaw\",\n  \"token\": \"/t/a.token\",\n  \"at\": 7,\n  "
            "\"steps\": null\n}");
  KitRecord r = none;
  // The four shapes a step can take. The two file steps differ in `before`: empty text means the
  // file was there and empty, and no value means setup made it, so the first writes "before": ""
  // and the second leaves the member out.
  r.steps = {{.created = "/h/.x/skills/tavry"},
             {.file = "/h/a.json", .before = "", .after_hash = HashOf("{}")},
             {.file = "/h/b.json", .after_hash = HashOf("")},
             {.ran = {"codex", "mcp", "add"}, .undo = {"codex", "mcp", "remove", "tavry"}}};
  // The hash of empty text is spelled out in digits, which pins the algorithm and the lower case;
  // the other hash merely compares HashOf with itself.
  EXPECT_EQ(RecordJson(r),
            "{\n  \"host\": \"openclaw\",\n  \"token\": \"/t/a.token\",\n  \"at\": 7,\n  "
            "\"steps\": [\n    {\n      \"created\": \"/h/.x/skills/tavry\"\n    },\n    {\n      "
            "\"file\": \"/h/a.json\",\n      \"before\": \"\",\n      \"afterHash\": \"" +
                HashOf("{}") +
                "\"\n    },\n    {\n      \"file\": \"/h/b.json\",\n      \"afterHash\": "
                "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"\n    },\n"
                "    {\n      \"ran\": [\n        \"codex\",\n        \"mcp\",\n        \"add\"\n"
                "      ],\n      \"undo\": [\n        \"codex\",\n        \"mcp\",\n        "
                "\"remove\",\n        \"tavry\"\n      ]\n    }\n  ]\n}");
  ASSERT_TRUE(SaveRecord(r, env).ok());
  EXPECT_EQ(LoadRecord("openclaw", env), r);
  EXPECT_EQ(fs::status(dir.path() + "/agents/kit").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(RecordPath(env, "openclaw")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Cut short, an array at the top, steps that are an object, a time that is text, and a command
  // holding a number. One wrong type, however deep, costs the whole record.
  for (const char* bad :
       {"{", "[]", "{\"steps\": {}}", "{\"at\": \"x\"}", "{\"steps\": [{\"ran\": [1]}]}"}) {
    std::ofstream(RecordPath(env, "codex")) << bad;
    EXPECT_FALSE(LoadRecord("codex", env)) << bad;
  }
  EXPECT_FALSE(LoadRecord("hermes", env));
}

// A kit over a temporary home with its streams in memory.
struct KitFixture : ::testing::Test {
  KitFixture() {
    env.token_dir = dir.path() + "/agents";
    env.exe = "/usr/bin/tavry";
    env.in = &in;
    env.out = &out;
    env.err = &err;
  }
  // Each call starts with a record that has no steps, so a test can make a second kit and count
  // that one's steps alone.
  Kit Make(bool yes) {
    return Kit(env, *FindHost("codex"), dir.path() + "/home", yes,
               {.host = "codex", .token = env.token_dir + "/codex.token"});
  }
  // A file that is missing or cannot be opened reads as empty text.
  std::string Read(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  TestFolder dir;
  std::istringstream in;
  std::ostringstream out, err;
  Env env;
};

TEST_F(KitFixture, AskTakesOnlyYes) {
  // Five lines for six questions. Blanks around the word and its case do not matter, "yes please"
  // is not a yes, and both the empty line and the end of input count as no.
  in.str("y\n YES \nn\nyes please\n\n");
  Kit kit = Make(false);
  std::vector<bool> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(kit.Ask("  Apply?"));
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false, false, false}));
  // A prompt is 15 characters, "  Apply? [y/N] " with its closing blank. The first 28 therefore
  // hold one prompt and 13 characters of the next, which shows that no line feed follows a
  // question.
  EXPECT_EQ(out.str().substr(0, 28), "  Apply? [y/N]   Apply? [y/N");
  Kit sure = Make(true);
  out.str("");
  EXPECT_TRUE(sure.Ask("  Apply?"));
  EXPECT_EQ(out.str(), "") << "--yes asks nothing";
  env.in = nullptr;
  EXPECT_FALSE(Make(false).Ask("  Apply?"));
}

TEST_F(KitFixture, ChangeRecordsWhatItWrote) {
  // Neither the home folder nor ".codex" exists yet, so the first change must make the folders as
  // well.
  std::string path = dir.path() + "/home/.codex/config.toml";
  Kit kit = Make(true);
  auto append = [](std::string_view text, bool) { return std::string(text) + "x\n"; };
  ASSERT_TRUE(kit.Change(path, append).ok());
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The mode is widened from the 0600 a new file gets, so the check after the second change can
  // tell a kept mode from a fresh one.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Replaced whole, never written over in place: a crash leaves the old file or the new one.
  fs::create_hard_link(path, path + ".old");
  // Writing in place would change the hard link too, since both names share one file. Afterwards
  // the link still reads "x\n" while the path reads "x\nx\n".
  ASSERT_TRUE(kit.Change(path, append).ok());
  EXPECT_EQ(Read(path), "x\nx\n");
  EXPECT_EQ(Read(path + ".old"), "x\n");
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  size_t steps = kit.record().steps.size();
  ASSERT_EQ(steps, 2u);
  EXPECT_FALSE(kit.record().steps[0].before) << "made";
  EXPECT_EQ(kit.record().steps[1].before, "x\n");
  EXPECT_EQ(kit.record().steps[1].after_hash, HashOf("x\nx\n"));
  // A file that is made gets one line and no diff; a changed one shows its new lines first.
  EXPECT_EQ(out.str(),
            "  made " + path + "\n\n  " + path + " would change:\n  + x\n  changed " + path + "\n");
  out.str("");
  ASSERT_TRUE(kit.Change(path, [](std::string_view t, bool) { return std::string(t); }).ok());
  EXPECT_EQ(kit.record().steps.size(), steps) << "an edit that changes nothing is no step";
  EXPECT_EQ(out.str(), "");
  auto failing = [](std::string_view, bool) -> base::Result<std::string> {
    return base::Error::New("no");
  };
  EXPECT_EQ(kit.Change(path, failing).error().Text(), "no");
  EXPECT_EQ(Read(path), "x\nx\n");
  // A pipe where a settings file goes is refused, never waited on.
  std::string pipe = dir.path() + "/home/.codex/hooks.json";
  // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(kit.Change(pipe, append).ok());

  // Declined: a note, no step, the file as it was.
  in.str("n\n");
  Kit asks = Make(false);
  ASSERT_TRUE(asks.Change(path, append).ok());
  EXPECT_TRUE(asks.record().steps.empty());
  EXPECT_EQ(asks.notes(),
            std::vector<std::string>{"Not changed: " + path + ". Add the lines above yourself."});
  EXPECT_EQ(Read(path), "x\nx\n");
}

TEST_F(KitFixture, HostCommandsThroughTheEnvironment) {
  std::vector<std::vector<std::string>> ran;
  // Stands in for the search of the PATH. The "/fake/" in front lets the test see that the found
  // path is what gets run, not the bare word.
  env.look_path = [](const std::string& name) -> base::Result<std::string> {
    if (name == "missing") return base::Error::New("not found");
    return "/fake/" + name;
  };
  env.run = [&](const std::string& program,
                const std::vector<std::string>& args) -> base::Result<void> {
    std::vector<std::string> call = args;
    call.insert(call.begin(), program);
    ran.push_back(call);
    if (program == "/fake/failing") return base::Error::New("exit status 1");
    return {};
  };
  Kit kit = Make(true);
  // A program that is not found is never run, and one that fails does run, which is why `ran`
  // below holds two calls and not three. Both answer false and leave no step.
  EXPECT_FALSE(kit.HostCmd({"missing", "x"}, {}));
  EXPECT_FALSE(kit.HostCmd({"failing", "x"}, {}));
  EXPECT_TRUE(kit.HostCmd({"codex", "it's", "a b"}, {"codex", "mcp", "remove", "tavry"}));
  EXPECT_EQ(ran, (std::vector<std::vector<std::string>>{{"/fake/failing", "x"},
                                                        {"/fake/codex", "it's", "a b"}}));
  // What is printed is the bare word with shell quoting, so a person can paste it: the quote in
  // "it's" closes the string, adds an escaped quote and opens it again.
  EXPECT_EQ(out.str(), "  ran codex 'it'\\''s' 'a b'\n");
  ASSERT_EQ(kit.record().steps.size(), 1u);
  EXPECT_EQ(kit.record().steps[0].undo,
            (std::vector<std::string>{"codex", "mcp", "remove", "tavry"}));
  EXPECT_EQ(kit.ContextCmd(),
            "/usr/bin/tavry agent context --token-file " + env.token_dir + "/codex.token");
}

}  // namespace
}  // namespace tavry::cli
