/*
 * Gathers the whole text in one pass: the status answer decides whether there is more to say, and
 * its folder list then feeds both the permission phrases and the choice of a memory folder. The
 * section helpers return either an empty string or a finished piece of Markdown, so the caller
 * simply appends them. The last-look file carries state from one run to the next and must be read
 * before it is rewritten. The finished text is cut once, at the end, so the later sections are the
 * first to be lost.
 */
#include "cli/agent_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/clock.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/time_layout.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "cli/answers.h"
#include "cli/door_client.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/read_words.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

constexpr std::chrono::seconds kContextLimit(10);
// Seven days, 604,800,000 ms: how far back the change list reaches when no usable last look is on
// file.
constexpr int64_t kFirstLookBackMs = int64_t{7} * 24 * 3600 * 1000;
constexpr int kMaxChanges = 30;
// The last-look file holds a number of milliseconds; anything longer is not one.
constexpr size_t kMaxLastLookBytes = 64;

// A missing key, a value that is not a string and an `o` that is not an object all read as "", so
// callers need no checks of their own on the door's answers.
std::string Str(const Json& o, const char* key) {
  auto it = o.is_object() ? o.find(key) : o.end();
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

struct Get {
  int status = 0;
  Json body;  // on 200
};

// One request of the word: the status and, on 200, the decoded body (discarded when it does not
// decode); the transport's error when no answer came.
base::Result<Get> Fetch(DoorClient& door, const std::string& route,
                        std::vector<std::pair<std::string, std::string>> query,
                        const std::string& token) {
  TAVRY_ASSIGN_OR_RETURN(Answer a,
                         door.Get(route + QueryString(std::move(query)),
                                  {{"Authorization", "Bearer " + token}, {"X-Tavry-Door", "cli"}}));
  // The body stays null for any status but 200. Null and discarded values both fail is_object(),
  // which is the test callers make before reading fields.
  Get g{a.status, Json()};
  if (a.status == 200) g.body = ReadJSON(a.body);
  return g;
}

// A role other than writer or commenter falls through to "read", the weakest claim.
// {"role":"writer","path":"Work"} gives "write in Work"; an empty path stands for the whole vault.
std::string Phrase(const Json& folder) {
  std::string role = Str(folder, "role"), path = Str(folder, "path");
  std::string verb = role == "writer" ? "write in" : role == "commenter" ? "suggest in" : "read";
  return verb + " " + (path.empty() ? "the whole vault" : path);
}

std::string MemorySection(DoorClient& door, const std::string& token, const Json& folders) {
  std::string folder;
  for (const Json& f : folders) {
    // The first writer folder in the door's order wins. A writer grant on the whole vault has an
    // empty path and is passed over, so with that grant alone there is no memory section.
    if (Str(f, "role") == "writer" && !Str(f, "path").empty()) {
      folder = Str(f, "path");
      break;
    }
  }
  if (folder.empty()) return "";
  std::string index = folder + "/Memory.md";
  auto got = Fetch(door, "/v1/note", {{"ref", index}}, token);
  if (!got.ok() || got->status != 200 || !got->body.is_object()) {
    return "\nYour memory goes in " + folder + "; its index, " + index + ", does not exist yet.\n";
  }
  return "\n## Your memory index (" + index + ")\n\n" +
         std::string(base::TrimSpace(Str(got->body, "text"))) + "\n";
}

int64_t LastLook(const std::string& path, int64_t now) {
  auto text = ReadCappedFile(path, kMaxLastLookBytes, nullptr);
  if (text.ok()) {
    std::string_view t = base::TrimSpace(*text);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The number must fill the whole trimmed text: "123x", an empty file and a value too large for
    // int64_t all fall back to the seven-day window.
    if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return n;
  }
  return now - kFirstLookBackMs;
}

std::string ChangesSection(DoorClient& door, const std::string& token, int64_t since) {
  auto got =
      Fetch(door, "/v1/changes",
            {{"since", std::to_string(since)}, {"limit", std::to_string(kMaxChanges)}}, token);
  if (!got.ok() || got->status != 200 || !got->body.is_object()) return "";
  auto list = got->body.find("changes");
  // An empty list returns before the heading is written, so the heading never stands over nothing.
  if (list == got->body.end() || !list->is_array() || list->empty()) return "";
  std::string out = "\n## Changed since you last looked\n\n";
  for (const Json& c : *list) {
    std::string author = Str(c, "author");
    // value() throws on anything but an object, and operator[] on a const object needs the key to
    // exist, so both are checked before the number is taken. An entry without a time counts as 0.
    int64_t modified =
        c.is_object() && c.value("modified", Json()).is_number() ? c["modified"].get<int64_t>() : 0;
    out += "- " + Str(c, "path") + (author.empty() ? "" : " — " + author) + " (" +
           base::FormatTime("2006-01-02 15:04", modified, base::Zone::kLocal) + ")\n";
  }
  return out;
}

// Written as a fresh file renamed over the old, 0600, in a 0700 folder; failures are not told.
void RecordLook(const std::string& path, int64_t now) {
  std::string dir = base::DirPath(path);
  if (!base::MakeDirs(dir, 0700).ok()) return;
  std::string tmp = path + ".tmp";
  // O_TRUNC clears what an interrupted run may have left under this name, and O_NOFOLLOW makes the
  // open fail if the name is a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string text = std::to_string(now);
  // A short write counts as a failure, so a truncated number never replaces the old record.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) (void)::unlink(tmp.c_str());
}

std::string Cut(std::string text) {
  if (base::RuneCount(text) <= kMaxContextChars) return text;
  // Cuts at a code point boundary, so no UTF-8 sequence is split. A text of 8000 code points
  // passes whole; one of 8001 keeps its first 7999, and the ellipsis takes the 8000th place before
  // the line feed.
  text.resize(base::ByteOfRune(text, kMaxContextChars - 1));
  return text + "…\n";
}

}  // namespace

std::string LastPath(const std::string& token_file, const Env& env) {
  std::string name = base::BasePath(token_file);
  // Drops the six bytes of ".token": "/x/agent.token" becomes "agent", then "kit/agent.last" under
  // the token folder. The folder of the token file itself plays no part.
  if (name.ends_with(".token")) name.resize(name.size() - 6);
  return base::JoinPath({env.token_dir, "kit", name + ".last"});
}

int AgentContext(const std::vector<std::string>& words, const Env& env) {
  FlagSet flags("agent context");
  std::string token_file;
  flags.Text("token-file", &token_file, "the connection's token file");
  if (!ParseAnywhere(flags, words, *env.err).ok()) return kExitUsage;
  // The flag wins over the variable. With both empty, Token() and TokenFileOf() choose from the
  // token folder.
  if (token_file.empty()) {
    const char* v = std::getenv("TAVRY_TOKEN_FILE");
    if (v != nullptr) token_file = v;
  }
  auto token = Token(token_file, env);
  if (!token.ok()) {
    *env.out << "Tavry: no agent connection on this computer (" << token.error().Text() << ").\n";
    return kExitDone;
  }
  DoorClient door(env.socket, kContextLimit);
  auto status = Fetch(door, "/v1/status", {}, *token);
  // A 200 whose body is not an object is told like a door that did not answer, so below this point
  // the body is known to be an object.
  if (!status.ok() || (status->status == 200 && !status->body.is_object())) {
    *env.out << "Tavry is not running on this computer: its notes and your memory there are not "
                "reachable this session.\n";
    return kExitDone;
  }
  if (status->status != 200) {
    *env.out << "Tavry: this connection may not be used now (paused, expired or removed; see "
                "Tavry → Preferences → Agents).\n";
    return kExitDone;
  }
  const Json& s = status->body;
  std::string text = "# Tavry\n\nYou are connected to the Tavry vault " +
                     base::Quote(Str(s, "vault")) + " as " + base::Quote(Str(s, "name")) + ".";
  auto open = s.find("vaultOpen");
  // A missing or non-boolean "vaultOpen" counts as closed. Returning here leaves the last-look
  // file alone, so changes since then still show once the vault is open.
  if (open == s.end() || !open->is_boolean() || !open->get<bool>()) {
    *env.out << text << " The vault is not open in Tavry right now.\n";
    return kExitDone;
  }
  Json folders = s.contains("folders") && s["folders"].is_array() ? s["folders"] : Json::array();
  std::string phrases;
  for (const Json& f : folders) phrases += (phrases.empty() ? "" : "; ") + Phrase(f);
  if (!phrases.empty()) text += " You may: " + phrases + ".";
  text += " Use the tavry MCP tools; the tavry_memory prompt says how to keep memory.\n";
  text += MemorySection(door, *token, folders);
  // Resolved through TokenFileOf() because token_file may still be empty here, and the record
  // needs the name of a real connection.
  std::string last = LastPath(TokenFileOf(token_file, env), env);
  // Taken before the request for changes: a note modified while that request runs is later than
  // the recorded look and so falls into the next run's window.
  int64_t now = base::NowUnixMillis();
  text += ChangesSection(door, *token, LastLook(last, now));
  RecordLook(last, now);
  *env.out << Cut(std::move(text));
  return kExitDone;
}

}  // namespace tavry::cli
