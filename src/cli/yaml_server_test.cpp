// The tavry server put into Hermes's YAML settings: each result read back by PyYAML, an
// independent reader, as the old tree plus the server, and byte for byte the old text around one
// inserted run of lines.
#include "cli/yaml_server.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cli/child_test_util.h"

namespace tavry::cli {
namespace {

const std::string kExe = "/opt/my \"tavry\"/bin/tavry";
const std::vector<std::string> kArgs = {"mcp", "--token-file",
                                        "/home/a/.config/tavry/agents/x.token"};

// Whether PyYAML reads `after` as `before` with mcp_servers.tavry added.
bool ReadsAsOldPlusServer(const std::string& before, const std::string& after) {
  TestFolder dir;
  std::ofstream(dir.path() + "/before", std::ios::binary) << before;
  std::ofstream(dir.path() + "/after", std::ios::binary) << after;
  static const char* kScript = R"(
import sys, yaml
def load(p):
    with open(p, 'rb') as f:
        return yaml.safe_load(f)
old, new = load(sys.argv[1]) or {}, load(sys.argv[2])
old.setdefault('mcp_servers', {})
old['mcp_servers']['tavry'] = {'command': sys.argv[3], 'args': sys.argv[4:]}
print(repr(old) if old != new else 'same', repr(new))
sys.exit(0 if old == new else 1)
)";
  std::vector<std::string> args = {"-c", kScript, dir.path() + "/before", dir.path() + "/after",
                                   kExe};
  args.insert(args.end(), kArgs.begin(), kArgs.end());
  Ran r = RunChild("/usr/bin/python3", args, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.code, 0) << r.out;
  return r.code == 0;
}

// Whether `after` is `before` with one run of bytes put in somewhere.
bool OneInsertion(const std::string& before, const std::string& after) {
  size_t prefix = 0;
  while (prefix < before.size() && before[prefix] == after[prefix]) ++prefix;
  return after.size() > before.size() && after.ends_with(before.substr(prefix));
}

TEST(SetYAMLServer, KeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"comments and other servers",
       "# Hermes settings\nmodel: gpt  # trailing\n\n# the servers\nmcp_servers:\n  # first\n  "
       "fs:\n"
       "    command: \"npx\"  # quoted\n    args: ['-y', fs]\n\n# later\nlogging: {level: "
       "debug}\n"},
      {"four-blank indentation",
       "mcp_servers:\n    a:\n        command: x\n    b:\n        command: y\n"},
      {"nested mappings",
       "agent:\n  tools:\n    web: true\nmcp_servers:\n  deep:\n    env:\n      KEY: v\n      "
       "OTHER:\n        x: 1\nafter: 2\n"},
      {"a block scalar last", "mcp_servers:\n  a:\n    note: |\n      line\n\n# about z\nz: 1\n"},
      {"a sequence last", "mcp_servers:\n  a:\n    args:\n    - p\n    - q\nz: 1\n"},
      {"no section", "model: x\n"},
      {"no closing line feed", "model: x"},
      {"an indented top mapping", "  a: 1\n  b: 2\n"},
      {"empty", ""},
      {"blank", "\n  \n"},
      {"comments only", "# nothing yet\n"},
      {"a document marker", "---\nmodel: x\n"},
      {"a document marker alone", "---\n"},
      {"a document end", "model: x\n...\n"},
      {"CRLF lines", "model: x\r\nmcp_servers:\r\n  a:\r\n    command: y\r\n"},
      {"non-ASCII", "név: é\nmcp_servers:\n  ü:\n    command: ő\n"},
      {"a byte order mark", "\xef\xbb\xbfmodel: x\n"},
      {"an explicit key without a value", "? k"},
      {"explicit keys", "m:\n  ? a\n  : 1\n"},
      {"a tagged section", "mcp_servers: !!map\n  a: 1\n"},
      {"anchors elsewhere", "base: &b\n  x: 1\nuse: *b\nmcp_servers:\n  a: *b\n"},
  };
  for (const Case& c : cases) {
    auto got = SetYAMLServer(c.text, "mcp_servers", "tavry", kExe, kArgs);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
    EXPECT_TRUE(OneInsertion(c.text, *got)) << c.name << ":\n" << *got;
    EXPECT_TRUE(ReadsAsOldPlusServer(c.text, *got)) << c.name << ":\n" << *got;
    if (c.text.find('\r') != std::string::npos) {
      EXPECT_EQ(got->find("\n", got->find("tavry:")), got->find("tavry:") + 7) << "CRLF kept";
    }
  }
}

TEST(SetYAMLServer, WritesTheEntryAsThePersonWould) {
  EXPECT_EQ(SetYAMLServer("", "mcp_servers", "tavry", "/usr/bin/tavry", kArgs).value(),
            "mcp_servers:\n  tavry:\n    command: \"/usr/bin/tavry\"\n    args: [\"mcp\", "
            "\"--token-file\", \"/home/a/.config/tavry/agents/x.token\"]\n");
  EXPECT_EQ(SetYAMLServer("mcp_servers:\n    a:\n        command: x\nz: 1\n", "mcp_servers",
                          "tavry", "t", {"mcp"})
                .value(),
            "mcp_servers:\n    a:\n        command: x\n    tavry:\n      command: \"t\"\n      "
            "args: [\"mcp\"]\nz: 1\n");
  EXPECT_EQ(YAMLQuoted("a\"b\\c\td\x01\xff"
                       "é"),
            "\"a\\\"b\\\\c\\x09d\\x01\uFFFDé\"");
}

TEST(SetYAMLServer, RefusesWhatItCannotEditInPlace) {
  const std::string yourself = "; add the tavry server yourself";
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"mcp_servers: {a: {command: x}}\n", "mcp_servers is not a mapping" + yourself},
      {"base: &b\n  a: 1\nmcp_servers: *b\n", "mcp_servers is not a mapping" + yourself},
      {"mcp_servers:\n", "mcp_servers is not a mapping" + yourself},
      {"mcp_servers:\n  - a\n", "mcp_servers is not a mapping" + yourself},
      {"{a: 1}\n", "the YAML is not a mapping" + yourself},
      {"- a\n- b\n", "the YAML is not a mapping" + yourself},
      {"just text\n", "the YAML is not a mapping" + yourself},
      {"mcp_servers:\n  tavry:\n    command: x\n",
       "a tavry server is there already; take it out and run setup again"},
  };
  for (const Case& c : cases) {
    auto got = SetYAMLServer(c.text, "mcp_servers", "tavry", kExe, kArgs);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Text(), c.error) << c.text;
  }
  for (const char* broken :
       {"a: [1\n", "a: 1\n b: 2\n", "\xff\xfe", "\x0b", "a: 1\nmcp_servers:\n  x: \"\n",
        "a: [1\n]y', 2\n", "a: 1\n---\nb: [\n"}) {
    auto got = SetYAMLServer(broken, "mcp_servers", "tavry", kExe, kArgs);
    ASSERT_FALSE(got.ok()) << broken;
    EXPECT_TRUE(got.error().Text().starts_with("the YAML could not be read (yaml: line "))
        << got.error().Text();
    EXPECT_TRUE(got.error().Text().ends_with(")" + yourself)) << got.error().Text();
  }
}

}  // namespace
}  // namespace tavry::cli
