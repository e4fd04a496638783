/*
 * Turns a command line such as "mv Work/Plan Archive" into one tool call and prints what came of
 * it. Write parses the flags, lets Input check the words and build the JSON, then reads the token,
 * posts the body and hands the answer to PrintOutcome. Input has two ways to fail: no result alone
 * means wrong usage, while a set `stop` is an exit code whose message is already on standard
 * error. Both are settled before the token is read, so a command line refused there sends nothing.
 */
#include "cli/write_words.h"

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/trim_space.h"
#include "cli/answers.h"
#include "cli/door_client.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/tokens.h"
#include "cli/usage.h"

namespace tavry::cli {
namespace {

using Json = nlohmann::json;

constexpr std::chrono::seconds kWordLimit(120);

// WriteTool and WriteWords read this table, but the argument rules live in Input: a word added
// here without a branch there ends in the usage text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kWriteTools = {{
    {"comment", "add_comment"},
    {"propose", "propose_edit"},
    {"new", "create_note"},
    {"edit", "edit_note"},
    {"append", "append_to_note"},
    {"rename", "rename_note"},
    {"mv", "move_note"},
    {"trash", "trash_note"},
    {"prop", "set_property"},
    {"unprop", "remove_property"},
}};

// One set of flags serves all the words, so a flag the word has no use for is accepted and
// ignored. An empty text counts as not given.
struct WriteFlags {
  std::string token_file, version, old_text, new_text, file, summary, quote, thread, heading;
  bool json = false;
  std::vector<std::string> props;
};

void Declare(FlagSet& f, WriteFlags& v) {
  f.Text("token-file", &v.token_file, "the connection's token file");
  f.Bool("json", &v.json, "print JSON");
  f.Text("version", &v.version, "the version the note was read at");
  f.Text("old", &v.old_text, "text to replace");
  f.Text("new", &v.new_text, "what it becomes");
  f.Text("file", &v.file, "text from this file (- for standard input)");
  f.Text("summary", &v.summary, "what a suggestion does");
  f.Text("quote", &v.quote, "the passage a comment is about");
  f.Text("thread", &v.thread, "a thread to reply in");
  f.Text("heading", &v.heading, "the section to append under");
  f.List("prop", &v.props, "a property of the new note, NAME=VALUE (repeatable)");
}

std::string Joined(const std::vector<std::string>& w, size_t from) {
  std::string out;
  for (size_t i = from; i < w.size(); ++i) out += (i > from ? " " : "") + w[i];
  return out;
}

// The text of --file: none when the flag is empty or the file cannot be read (said on standard
// error); a file over kMaxFileBytes refuses the word.
std::optional<std::string> FileText(const WriteFlags& f, const Env& env, std::optional<int>& stop) {
  if (f.file.empty()) return std::nullopt;
  auto text = ReadCapped(f.file, kMaxFileBytes, env.in);
  if (text.ok()) return std::move(*text);
  Complain(env, text.error().Text());
  if (base::Is(text.error(), ErrOverCap)) stop = kExitError;
  return std::nullopt;
}

Json Edits(const WriteFlags& f) {
  return Json::array({{{"old", f.old_text}, {"new", f.new_text}}});
}

// "/Work/Plans//Roadmap.md" becomes folder "Work/Plans" and title "Roadmap": the split is at the
// last slash, and the slash a doubled one leaves on the folder is taken off after it. Without a
// slash the folder is empty.
void NewPath(std::string arg, Json& in) {
  while (arg.starts_with('/')) arg.erase(0, 1);
  while (arg.ends_with('/')) arg.pop_back();
  size_t slash = arg.rfind('/');
  std::string title = slash == std::string::npos ? arg : arg.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "" : arg.substr(0, slash);
  while (folder.ends_with('/')) folder.pop_back();
  while (folder.starts_with('/')) folder.erase(0, 1);
  if (title.ends_with(".md")) title.resize(title.size() - 3);
  in["folder"] = folder;
  in["title"] = title;
}

bool Properties(const std::vector<std::string>& props, Json& in) {
  if (props.empty()) return true;
  Json out = Json::object();
  for (const std::string& p : props) {
    // The first "=" splits, so "sum=a=b" sets sum to "a=b". The name is trimmed, the value kept as
    // typed, and of two entries with one name the later wins.
    size_t eq = p.find('=');
    if (eq == std::string::npos) return false;
    out[std::string(base::TrimSpace(std::string_view(p).substr(0, eq)))] = p.substr(eq + 1);
  }
  in["properties"] = out;
  return true;
}

// The tool's input by the word's argument rule; none when the rule fails or `stop` is set.
std::optional<Json> Input(std::string_view word, const std::vector<std::string>& w,
                          const WriteFlags& f, const Env& env, std::optional<int>& stop) {
  size_t n = w.size();
  Json in = Json::object();
  if (n > 0 && word != "new") in["note"] = w[0];
  auto optional = [&](const char* key, const std::string& v) {
    if (!v.empty()) in[key] = v;
  };
  // Each branch tests the word together with its number of arguments, so a known word with a wrong
  // number falls through to the last else, just as an unknown word does.
  if (word == "comment" && n >= 2) {
    in["text"] = Joined(w, 1);
    optional("quote", f.quote);
    optional("thread", f.thread);
  } else if ((word == "propose" || word == "edit") && n == 1 && !f.version.empty()) {
    in["version"] = f.version;
    // --old goes before --file, which is then not read; edit takes no text from a file, so without
    // --old it is refused.
    if (!f.old_text.empty()) {
      in["edits"] = Edits(f);
    } else if (word == "edit") {
      return std::nullopt;
    } else if (auto text = FileText(f, env, stop)) {
      in["text"] = *text;
    } else {
      return std::nullopt;
    }
    optional("summary", f.summary);
  } else if (word == "new" && n == 1) {
    NewPath(w[0], in);
    if (auto text = FileText(f, env, stop)) in["text"] = *text;
    if (!Properties(f.props, in)) return std::nullopt;
  } else if (word == "append" && n >= 1) {
    if (auto text = FileText(f, env, stop)) {
      in["text"] = *text;
    } else if (n >= 2) {
      in["text"] = Joined(w, 1);
    } else {
      return std::nullopt;
    }
    optional("heading", f.heading);
  } else if (word == "rename" && n >= 2) {
    in["title"] = Joined(w, 1);
  } else if (word == "mv" && n == 2) {
    in["folder"] = w[1];
  } else if (word == "trash" && n == 1) {
  } else if (word == "prop" && n >= 3) {
    in["name"] = w[1];
    // One value is sent as a string, several as a list: "prop Plan tags a b" gives ["a","b"],
    // while "prop Plan done true" gives the text "true", not a boolean.
    in["value"] = n == 3 ? Json(w[2]) : Json(std::vector<std::string>(w.begin() + 2, w.end()));
  } else if (word == "unprop" && n == 2) {
    in["name"] = w[1];
  } else {
    return std::nullopt;
  }
  // The new word goes on without a text when FileText gives none, so a file over the cap arrives
  // here with `in` built and `stop` set; giving no result keeps a note that lacks its text from
  // looking ready to send.
  if (stop) return std::nullopt;
  return in;
}

std::string Plain(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void PrintOutcome(const Json& a, std::ostream& out) {
  // Indexing a const object by a key it lacks is undefined in nlohmann::json, so contains comes
  // first; a null counts as absent.
  auto present = [&](const char* key) { return a.contains(key) && !a[key].is_null(); };
  if (present("suggestions")) {
    if (!a["suggestions"].is_array()) return;
    for (const Json& s : a["suggestions"]) {
      if (!s.is_object()) continue;
      out << "suggested " << ForTerminal(Plain(s.value("suggestion", Json()))) << " on "
          << ForTerminal(Plain(s.value("path", Json()))) << "\n";
    }
  } else if (present("thread")) {
    out << "commented on " << ForTerminal(Plain(a.value("path", Json()))) << " (thread "
        << ForTerminal(Plain(a["thread"])) << ")\n";
  } else if (present("trashed")) {
    out << "moved " << ForTerminal(Plain(a.value("path", Json()))) << " to the trash\n";
  } else {
    out << ForTerminal(Plain(a.value("path", Json())));
    if (a.contains("version")) out << " (version " << ForTerminal(Plain(a["version"])) << ")";
    out << "\n";
  }
}

}  // namespace

std::vector<std::string_view> WriteWords() {
  std::vector<std::string_view> out;
  for (const auto& [w, tool] : kWriteTools) out.push_back(w);
  return out;
}

std::string_view WriteTool(std::string_view word) {
  for (const auto& [w, tool] : kWriteTools) {
    if (w == word) return tool;
  }
  return {};
}

int Write(const std::string& word, const std::vector<std::string>& words, const Env& env) {
  std::string_view tool = WriteTool(word);
  FlagSet flags(word);
  WriteFlags f;
  Declare(flags, f);
  auto positional = ParseAnywhere(flags, words, *env.err);
  if (!positional.ok()) return kExitUsage;
  std::optional<int> stop;
  std::optional<Json> input = Input(word, *positional, f, env, stop);
  // Looked at before `input`, which is empty in this case too: the file's error has been told
  // already, and the usage text would only bury it.
  if (stop) return *stop;
  if (!input) {
    *env.err << "usage:" << WriteUsage();
    return kExitUsage;
  }
  auto token = Token(f.token_file, env);
  if (!token.ok()) {
    Complain(env, token.error().Text());
    return kExitNotAllowed;
  }
  Headers headers = WordHeaders(*token);
  headers.emplace_back("Content-Type", "application/json");
  DoorClient door(env.socket, kWordLimit);
  // Arguments may hold bytes that are not UTF-8, on which a strict dump throws; `replace` puts
  // U+FFFD in their place.
  Outcome got = Expect200(
      env, door.Post("/v1/tools/" + std::string(tool),
                     input->dump(-1, ' ', false, Json::error_handler_t::replace), headers));
  if (!got.body) return got.code;
  if (f.json) {
    *env.out << *got.body;
  } else if (Json a = ReadJSON(*got.body); a.is_object()) {
    PrintOutcome(a, *env.out);
  }
  return kExitDone;
}

}  // namespace tavry::cli
