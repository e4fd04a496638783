/*
 * Pairs this program with the app and explains how to use the result. Connect parses the flags and
 * hands them to Pair, which prints a random code, posts the same code to the door and blocks until
 * an answer comes. The token in that answer goes to SaveToken, and the path it returns ends up in
 * the instructions SetupText writes. Pair reports its own failures and passes back a nonzero code,
 * so Connect only has to return it.
 */
#include "cli/pair.h"

#include <sodium.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "base/quote.h"
#include "cli/answers.h"
#include "cli/door_client.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

// The door holds a pairing open for ten minutes; the wait covers it.
constexpr std::chrono::seconds kPairLimit(660);

// A missing or non-string member reads as "", so callers test for emptiness alone. On a value that
// is not an object, find gives end(), which is why Pair may call this before its own is_object
// test.
std::string Member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

Paired Pair(const std::string& name, const std::string& client, const std::string& preset,
            const Env& env) {
  Paired p;
  // Only a negative result is a failure: sodium_init gives 1 when the library was already set up.
  if (sodium_init() < 0) {
    Complain(env, "the secure random source could not be opened");
    p.code = kExitError;
    return p;
  }
  // Four digits and the closing NUL. The draw is uniform over 0 to 9999 and %04u keeps leading
  // zeros, so 42 is shown and sent as "0042".
  char code[5];
  std::snprintf(code, sizeof code, "%04u", randombytes_uniform(10000));
  Json request = {{"code", code}, {"name", name.empty() ? "Agent" : name}, {"client", client}};
  if (!preset.empty()) request["preset"] = preset;
  *env.out << "Approve this agent in Tavry (Preferences → Agents). The code shown there must be: "
           << code << "\nWaiting…\n"
           << std::flush;
  // The prompt above had to be flushed first, because Post blocks while the person compares the
  // codes.
  DoorClient door(env.socket, kPairLimit);
  auto answer = door.Post("/v1/pair", request.dump(), {{"Content-Type", "application/json"}});
  if (!answer.ok()) {
    p.code = CannotReach(env, answer.error());
    return p;
  }
  if (answer->status != 200) {
    Complain(env, ErrorText(answer->body));
    p.code = kExitNotAllowed;
    return p;
  }
  Json got = ReadJSON(answer->body);
  p.token = Member(got, "token");
  if (!got.is_object() || p.token.empty()) {
    Complain(env, "the answer could not be read");
    p.code = kExitError;
    return p;
  }
  p.id = Member(got, "id");
  p.name = Member(got, "name");
  p.vault = Member(got, "vault");
  auto saved = SaveToken(env.token_dir, p.name, p.token);
  if (!saved.ok()) {
    // The token stays in `p` even though no file holds it, so callers must go by `code`, not by
    // whether `token` is set.
    Complain(env, "the token could not be saved: " + saved.error().Text());
    p.code = kExitError;
    return p;
  }
  p.token_file = *saved;
  return p;
}

int Connect(const std::vector<std::string>& words, const Env& env) {
  FlagSet flags("agent connect");
  std::string name, client, preset;
  flags.Text("name", &name, "what to call this agent in Tavry");
  flags.Text("client", &client, "the agent's own name, if it differs");
  flags.Text("preset", &preset, "coding or always-on: what the app suggests for it");
  auto rest = ParseAnywhere(flags, words, *env.err);
  if (!rest.ok()) return kExitUsage;
  if (RefusedExtraWords("agent connect", *rest, *env.err)) return kExitUsage;
  Paired p = Pair(name, client, preset, env);
  if (p.code != 0) return p.code;
  *env.out << "\nConnected " << base::Quote(p.name) << " to " << p.vault << ". The token is in "
           << p.token_file << " (readable only by you).\n\n"
           << SetupText(env.exe, p.token_file);
  return kExitDone;
}

std::string SetupText(const std::string& exe, const std::string& token_file) {
  // A braced pair that starts with a string becomes an object member, while the three strings of
  // "args" become an array.
  Json block = {{"mcpServers",
                 {{"tavry", {{"args", {"mcp", "--token-file", token_file}}, {"command", exe}}}}}};
  // The replace handler keeps dump from throwing when a path is not valid UTF-8.
  return "Claude Code:\n  claude mcp add tavry -- " + QuoteArg(exe) + " mcp --token-file " +
         QuoteArg(token_file) + "\n\nOther MCP clients (.mcp.json and the like):\n" +
         block.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string QuoteArg(std::string_view word) {
  if (word.find_first_of(" '\"\\$`") == std::string_view::npos) return std::string(word);
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
  // quote added and the quoting opened again: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace tavry::cli
