/*
 * Runs a read word from its flags to its output. Read joins the positional words into one
 * argument, checks it, finds the route, builds the query and makes the first GET. For `ls --all`
 * ListAll then gathers the remaining pages; after that the body is written raw, paged out by
 * PrintNote or laid out by PrintHuman. ListAll and PrintNote both go through Pages, which alone
 * handles cursors and sends the follow-up requests over the same DoorClient. Exit codes are passed
 * up unchanged from where a failure was seen.
 */
#include "cli/read_words.h"

#include <array>
#include <chrono>
#include <functional>

#include "base/quote.h"
#include "cli/answers.h"
#include "cli/door_client.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/tokens.h"
#include "cli/usage.h"

namespace tavry::cli {
namespace {

constexpr std::chrono::seconds kWordLimit(120);

using Params = std::vector<std::pair<std::string, std::string>>;

// One set of flags serves all the words, so `ls --depth 2` parses, and QueryOf then leaves out
// what does not apply. Empty or zero means not given: `--limit 0` is the same as no limit flag.
struct ReadFlags {
  std::string token_file, mode, to;
  bool json = false, all = false;
  int64_t since = 0, limit = 0, depth = 0, cursor = 0;
};

// The flag set is given the addresses of the members of `v`, so `v` must stay in place until
// parsing is done.
void Declare(FlagSet& f, ReadFlags& v) {
  f.Text("token-file", &v.token_file, "the connection's token file");
  f.Bool("json", &v.json, "print JSON");
  f.Int("since", &v.since, "changes after this time (unix millis)");
  f.Int("limit", &v.limit, "at most this many");
  f.Text("mode", &v.mode, "graph: neighbors, path, cocited or possible");
  f.Text("to", &v.to, "graph --mode path: the other note");
  f.Int("depth", &v.depth, "graph: 1 or 2");
  f.Int("cursor", &v.cursor, "ls: where to go on listing, as the last page said");
  f.Bool("all", &v.all, "ls: every page");
}

struct Route {
  std::string_view word, path, param;  // param: what the rest is sent as; empty: no rest allowed
};
// The words are matched as plain strings in CheckRest, QueryOf, Read and PrintHuman as well, so a
// renamed word has to change there too.
constexpr std::array<Route, 7> kRoutes = {{{"ls", "/v1/notes", "folder"},
                                           {"cat", "/v1/note", "ref"},
                                           {"log", "/v1/history", "ref"},
                                           {"graph", "/v1/graph", "ref"},
                                           {"search", "/v1/search", "q"},
                                           {"changes", "/v1/changes", ""},
                                           {"status", "/v1/status", ""}}};

// The pointer refers into the constant table and needs no owner; null means the word is unknown.
const Route* RouteOf(std::string_view word) {
  for (const Route& r : kRoutes) {
    if (r.word == word) return &r;
  }
  return nullptr;
}

// The usage error for the rest, or 0 when the rest fits the word.
int CheckRest(const std::string& word, const std::string& rest, const Env& env) {
  // `ls` fits with or without a rest. An unknown word passes all these tests too and is caught by
  // the RouteOf lookup in Read.
  if ((word == "changes" || word == "status") && !rest.empty()) {
    *env.err << "tavry " << word << ": unexpected " << base::Quote(rest) << "\n";
    return kExitUsage;
  }
  if ((word == "cat" || word == "log" || word == "graph") && rest.empty()) {
    *env.err << "usage: tavry " << word << " NOTE\n";
    return kExitUsage;
  }
  if (word == "search" && rest.empty()) {
    *env.err << "usage: tavry search QUERY\n";
    return kExitUsage;
  }
  return 0;
}

// The route's own parameter is sent even when empty, so a bare `ls` asks with an empty "folder".
// Numbers are sent only when positive. For example, `graph Work/Plan --depth 2` gives
// ref=Work/Plan and depth=2.
Params QueryOf(const Route& r, const std::string& rest, const ReadFlags& f) {
  Params q;
  if (!r.param.empty()) q.emplace_back(r.param, rest);
  if (r.word == "graph") {
    if (!f.mode.empty()) q.emplace_back("mode", f.mode);
    if (!f.to.empty()) q.emplace_back("to", f.to);
    if (f.depth > 0) q.emplace_back("depth", std::to_string(f.depth));
  }
  if (r.word == "changes" && f.since > 0) q.emplace_back("since", std::to_string(f.since));
  if (r.word == "ls" && f.cursor > 0) q.emplace_back("cursor", std::to_string(f.cursor));
  if (f.limit > 0) q.emplace_back("limit", std::to_string(f.limit));
  return q;
}

// Hands `body`, then every page after it, to `take`, following each page's "cursor" on `path`
// until a page has none; `take` says whether it could read the page. A cursor that does not move
// forward would page for ever: the door answered the same page twice.
int Pages(std::string_view path, std::string body, Params query, DoorClient& door,
          const Headers& headers, const Env& env,
          const std::function<bool(nlohmann::json&)>& take) {
  // Below any cursor of zero or more, so a first cursor of 0 is still accepted. After that each
  // must be larger: 50 then 100 goes on, 50 then 50 stops with an error.
  int64_t last = -1;
  for (;;) {
    nlohmann::json page = ReadJSON(body);
    // `take` runs before the cursor is read and may move parts out of the page, so it must leave
    // "cursor" in place.
    if (!page.is_object() || !take(page)) {
      Complain(env, "the answer could not be read");
      return kExitError;
    }
    auto cursor = page.find("cursor");
    if (cursor == page.end() || cursor->is_null()) return kExitDone;
    if (!cursor->is_number_integer() || cursor->get<int64_t>() <= last) {
      Complain(env, "the door answered the same page twice");
      return kExitError;
    }
    last = cursor->get<int64_t>();
    // The query may already hold a cursor, from the user's --cursor or the previous round. Without
    // the erase the next request would carry two.
    std::erase_if(query, [](const auto& p) { return p.first == "cursor"; });
    query.emplace_back("cursor", std::to_string(last));
    Outcome next = Expect200(env, door.Get(std::string(path) + QueryString(query), headers));
    if (!next.body) return next.code;
    body = std::move(*next.body);
  }
}

// Every page of a note, each written as it comes; a line feed after a last page without one.
int PrintNote(std::string body, Params query, DoorClient& door, const Headers& headers,
              const Env& env) {
  // Overwritten for each page, so after Pages it describes the last one. An empty note leaves it
  // false and prints as a single line feed.
  bool ends_line = false;
  int code = Pages("/v1/note", std::move(body), std::move(query), door, headers, env,
                   [&](const nlohmann::json& page) {
                     // A page without a "text" string counts as empty, not as unreadable.
                     // ForTerminal is applied only when the output is a terminal, so a note sent
                     // to a file or pipe keeps its text as decoded.
                     auto text = page.find("text");
                     std::string t =
                         text != page.end() && text->is_string() ? text->get<std::string>() : "";
                     *env.out << (env.out_terminal ? ForTerminal(t) : t);
                     ends_line = !t.empty() && t.back() == '\n';
                     return true;
                   });
  // Skipped after a failure, when the note is incomplete and its end is not known.
  if (code == kExitDone && !ends_line) *env.out << "\n";
  return code;
}

// The listing from the first page on, every page's entries gathered into `body` as one answer.
int ListAll(std::string& body, Params query, DoorClient& door, const Headers& headers,
            const Env& env) {
  nlohmann::json all = nlohmann::json::array();
  int code = Pages("/v1/notes", std::move(body), std::move(query), door, headers, env,
                   [&](nlohmann::json& page) {
                     auto entries = page.find("entries");
                     // Stricter than PrintNote: a page without an entries array stops the listing,
                     // since skipping it would silently leave a gap.
                     if (entries == page.end() || !entries->is_array()) return false;
                     for (nlohmann::json& e : *entries) all.push_back(std::move(e));
                     return true;
                   });
  // The new body has neither "cursor" nor "truncated", so Ls prints it as a finished listing. It
  // is built even when a page failed and then holds only the entries gathered so far; Read returns
  // on the nonzero code before using it.
  body = nlohmann::json{{"entries", std::move(all)}}.dump(
             -1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
  return code;
}

}  // namespace

int Read(const std::string& word, const std::vector<std::string>& words, const Env& env) {
  FlagSet flags(word);
  ReadFlags f;
  Declare(flags, f);
  auto positional = ParseAnywhere(flags, words, *env.err);
  if (!positional.ok()) return kExitUsage;
  std::string rest;
  // Joined with single blanks, so `search two words` asks for "two words" without quotes in the
  // shell.
  for (const std::string& w : *positional) rest += (rest.empty() ? "" : " ") + w;
  // Checked before the token is read and the door is called, so a usage error needs neither.
  if (int usage = CheckRest(word, rest, env)) return usage;
  const Route* route = RouteOf(word);
  if (route == nullptr) {
    *env.err << AgentUsage();
    return kExitUsage;
  }
  Params query = QueryOf(*route, rest, f);
  auto token = Token(f.token_file, env);
  if (!token.ok()) {
    Complain(env, token.error().Text());
    return kExitNotAllowed;
  }
  DoorClient door(env.socket, kWordLimit);
  Headers headers = WordHeaders(*token);
  Outcome first = Expect200(env, door.Get(std::string(route->path) + QueryString(query), headers));
  if (!first.body) return first.code;
  // Done before the choice of output, so --json and the plain listing both get every page. The
  // test relies on kExitDone being zero.
  if (word == "ls" && f.all) {
    if (int code = ListAll(*first.body, query, door, headers, env)) return code;
  }
  if (f.json) {
    *env.out << *first.body;
    return kExitDone;
  }
  // `cat` leaves here because its text is written page by page, while PrintHuman takes one
  // complete answer.
  if (word == "cat") return PrintNote(std::move(*first.body), query, door, headers, env);
  PrintHuman(word, *first.body, *env.out);
  return kExitDone;
}

}  // namespace tavry::cli
