/*
 * Answers an agent's reading tools: each Run function takes its arguments, asks call.app on behalf
 * of call.caller and builds the JSON answer in r.data. Where a tool records them, r.notes collects
 * the ids of the notes concerned and r.chars counts the runes of text handed out. Tools that start
 * from a note first turn the argument into a path with Resolve and pass the app's error for it
 * through Absent. Reading and listing are paged by a cursor that the caller sends back to go on.
 */
#include <algorithm>
#include <map>
#include <string>

#include "agentdoor/args.h"
#include "agentdoor/tool_runners.h"
#include "base/crypto.h"
#include "base/path.h"
#include "base/utf8.h"
#include "canvas/board_text.h"
#include "notefile/notefile.h"

namespace tavry::agentdoor {
namespace {

// A negative count becomes 0, since the cast to size_t would otherwise turn it into a huge one.
size_t ByteOfRune(std::string_view s, int64_t n) {
  return base::ByteOfRune(s, static_cast<size_t>(std::max<int64_t>(n, 0)));
}

// An empty value leaves the key out altogether, so the answer carries no empty strings for these
// fields.
void PutUnlessEmpty(Json& obj, const char* key, const std::string& v) {
  if (!v.empty()) obj[key] = v;
}

Json JsonOf(const app::JsonReady& v) {
  switch (v.kind) {
    case app::JsonReady::Kind::kNull:
      return nullptr;
    case app::JsonReady::Kind::kBool:
      return v.truth;
    case app::JsonReady::Kind::kNumber: {
      // Parsed without exceptions, so text that is no JSON number is kept as a string: "12"
      // becomes the number 12, while ".5" stays ".5".
      Json n = Json::parse(v.text, nullptr, false);
      return n.is_number() ? n : Json(v.text);
    }
    case app::JsonReady::Kind::kString:
      return v.text;
    case app::JsonReady::Kind::kList: {
      Json list = Json::array();
      for (const app::JsonReady& item : v.items) list.push_back(JsonOf(item));
      return list;
    }
  }
  return nullptr;
}

Json EdgeJson(const app::GraphEdge& e) {
  Json j{{"kind", e.kind}};
  PutUnlessEmpty(j, "label", e.label);
  PutUnlessEmpty(j, "from", e.from);
  j["path"] = e.path;
  PutUnlessEmpty(j, "id", e.id);
  j["title"] = e.title;
  j["reason"] = e.reason;
  return j;
}

Json ChangeJson(const app::NoteInfo& n) {
  Json j{{"id", n.id}, {"path", n.path}, {"title", n.title}, {"modified", n.modified}};
  PutUnlessEmpty(j, "author", n.author);
  return j;
}

// The children of the folder at `path` among `nodes`, searched down the tree; null when no
// folder has that path.
const std::vector<vault::Node>* Subtree(const std::vector<vault::Node>& nodes,
                                        std::string_view path) {
  const std::vector<vault::Node>* level = &nodes;
  for (;;) {
    const vault::Node* next = nullptr;
    for (const vault::Node& n : *level) {
      if (!n.is_dir) continue;
      if (n.rel_path == path) return &n.children;
      // The slash test keeps a folder "wo" from matching "work/plans", where the character after
      // its two is 'r'; "work" matches and is entered. The walk goes down one level for each such
      // match and does not come back up.
      if (path.size() > n.rel_path.size() && path.starts_with(n.rel_path) &&
          path[n.rel_path.size()] == '/') {
        next = &n;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    level = &next->children;
  }
}

// Entries depth first, a node before its children; false once `most` are made and another
// comes up. An explicit stack keeps a deep tree off the call stack.
// The entries of the tree depth first, from the `skip`th on, at most `most` of them; whether
// the tree ends within them.
bool ListEntries(const std::vector<vault::Node>& nodes, int64_t skip, size_t most, Json& entries) {
  std::vector<std::pair<const std::vector<vault::Node>*, size_t>> stack{{&nodes, 0}};
  while (!stack.empty()) {
    auto& [level, next] = stack.back();
    if (next == level->size()) {
      stack.pop_back();
      continue;
    }
    // Each stack item is a level and the index of its next node. The index is advanced before the
    // push below, because push_back may move the stack's items and leave `level` and `next`
    // dangling; `n` stays valid, as it refers to the tree.
    const vault::Node& n = (*level)[next++];
    // Children are pushed for a skipped node too, so `skip` counts entries in the very order in
    // which they are listed.
    if (!n.children.empty()) stack.push_back({&n.children, 0});
    if (skip > 0) {
      --skip;
      continue;
    }
    // Tested only with another entry in hand, so a tree that ends exactly at the limit counts as
    // whole: with `most` 2 and no skip, two nodes give true and three give false.
    if (entries.size() == most) return false;
    Json e = Json::object();
    PutUnlessEmpty(e, "id", n.id);
    e["path"] = n.rel_path;
    e["title"] = n.name;
    if (n.is_dir) e["folder"] = true;
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

// The ellipsis counts towards `most`: "abcdef" clipped to 4 gives three letters and the ellipsis.
// Counting runes instead of bytes keeps the cut from falling inside a multibyte character.
std::string Clip(std::string_view text, int64_t most) {
  if (static_cast<int64_t>(base::RuneCount(text)) <= most) return std::string(text);
  return std::string(text.substr(0, ByteOfRune(text, most - 1))) + "\u2026";
}

base::Result<void> RunSearch(const Call& call, const Args& args, ToolResult& r) {
  std::string query = TrimmedText(args, "query");
  if (query.empty()) return base::Error::New("query is empty");
  int64_t limit = std::clamp<int64_t>(Num(args, "limit", 10), 1, kMostHits);
  TAVRY_ASSIGN_OR_RETURN(auto found, call.app.Search(query, call.caller));
  Json hits = Json::array();
  for (const vault::SearchResult& s : found) {
    // Compared with the hits made, not the results seen, so skipped folders do not use up the
    // limit.
    if (static_cast<int64_t>(hits.size()) >= limit) break;
    if (s.is_dir) continue;
    app::NoteInfo info = ValueOrEmpty(call.app.NoteFacts(s.rel_path, call.caller));
    std::string snippet = Clip(s.snippet, kSnippetChars);
    Json hit = Json::object();
    PutUnlessEmpty(hit, "id", info.id);
    hit["path"] = s.rel_path;
    hit["title"] = info.title.empty() ? s.name : info.title;
    PutUnlessEmpty(hit, "snippet", snippet);
    if (s.related) hit["byMeaning"] = true;
    PutUnlessEmpty(hit, "lastChangedBy", info.author);
    hits.push_back(std::move(hit));
    r.notes.push_back(info.id);
    // Counts the clipped snippet, which is what the agent receives, not the full one.
    r.chars += static_cast<int64_t>(base::RuneCount(snippet));
  }
  r.data = Json{{"hits", std::move(hits)}};
  return base::Ok();
}

base::Result<void> RunRead(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, Resolve(call, TrimmedText(args, "note")));
  auto read = call.app.ReadNoteAt(path, call.caller);
  if (!read.ok()) return Absent(read.error());
  bool board = notefile::IsWhiteboard(path);
  std::string text = std::move(read->body);
  if (board) {
    // A board's live document holds its elements, not its SVG; the SVG is what its text is read
    // from.
    auto svg = call.app.ReadNote(path, call.caller);
    if (!svg.ok()) return Absent(svg.error());
    text = canvas::IndexText(*svg);
  }
  app::NoteInfo info = ValueOrEmpty(call.app.NoteFacts(path, call.caller));

  int64_t total = static_cast<int64_t>(base::RuneCount(text));
  // Cursor, total and page size are in runes, and only the cut itself is in bytes. A cursor past
  // the end is pulled back to `total`, which gives an empty page. A text of kPageChars + 10 runes
  // takes two pages: the first returns kPageChars as its cursor, the second holds 10 runes and has
  // none.
  int64_t cursor = std::clamp<int64_t>(Num(args, "cursor", 0), 0, total);
  int64_t end = std::min(total, cursor + kPageChars);
  size_t from = ByteOfRune(text, cursor);
  // Counted from `from` onwards, so the result is an offset within the rest of the text and has to
  // be added to `from`.
  size_t to = from + ByteOfRune(std::string_view(text).substr(from), end - cursor);

  Json page = Json::object();
  PutUnlessEmpty(page, "id", info.id);
  page["path"] = path;
  page["title"] = info.title;
  page["kind"] = board ? "whiteboard" : "note";
  if (info.modified != 0) page["modified"] = info.modified;
  PutUnlessEmpty(page, "lastChangedBy", info.author);
  page["text"] = text.substr(from, to - from);
  page["total"] = total;
  if (end < total) page["cursor"] = end;
  // For a board too this is the version from ReadNoteAt, not something taken from the SVG.
  PutUnlessEmpty(page, "version", read->version);
  // Properties go out with the first page only, so later pages do not repeat them. Failing to get
  // them does not fail the read; they are just left out.
  if (cursor == 0) {
    auto props = call.app.NoteProperties(path, call.caller);
    if (props.ok() && *props && !(*props)->empty()) {
      Json p = Json::object();
      for (const auto& [name, value] : **props) p[name] = JsonOf(value);
      page["properties"] = std::move(p);
    }
  }
  r.data = std::move(page);
  r.notes.push_back(info.id);
  r.chars = end - cursor;
  return base::Ok();
}

base::Result<void> RunList(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(vault::NodeTree tree, call.app.List(call.caller));
  const std::string folder = FolderArg(args);
  // Gives `nodes` something to point at when there is no tree, so the result is an empty list.
  // Otherwise `nodes` borrows from `tree`, which has to live until the entries are made.
  static const std::vector<vault::Node> kNone;
  const std::vector<vault::Node>* nodes = tree ? tree.get() : &kNone;
  if (!folder.empty()) {
    nodes = Subtree(*nodes, folder);
    if (nodes == nullptr) {
      return base::Error::New("no such folder (or not one this connection may read)");
    }
  }
  const int64_t cursor = std::max<int64_t>(Num(args, "cursor", 0), 0);
  Json entries = Json::array();
  bool whole = ListEntries(*nodes, cursor, kMostEntries, entries);
  const auto listed = static_cast<int64_t>(entries.size());
  r.data = Json{{"entries", std::move(entries)}};
  if (!whole) {
    r.data["truncated"] = true;
    // The cursor is a position in the depth-first walk: if a call from 0 lists 3 entries and
    // stops, it returns 3, and the next call skips those 3.
    r.data["cursor"] = cursor + listed;
  }
  return base::Ok();
}

base::Result<void> RunGraph(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, Resolve(call, TrimmedText(args, "note")));
  app::GraphAsk ask;
  ask.mode = TrimmedText(args, "mode");
  ask.depth = Num(args, "depth", 1);
  ask.limit = Num(args, "limit", 50);
  // The target note is resolved for this mode alone; in others a "to" argument is ignored.
  if (ask.mode == "path") {
    TAVRY_ASSIGN_OR_RETURN(ask.to, Resolve(call, TrimmedText(args, "to")));
  }
  auto edges = call.app.NoteGraph(path, ask, call.caller);
  if (!edges.ok()) return Absent(edges.error());
  Json list = Json::array();
  for (const app::GraphEdge& e : edges->edges) {
    list.push_back(EdgeJson(e));
    r.notes.push_back(e.id);
  }
  r.data = Json{{"note", path}, {"edges", std::move(list)}};
  if (edges->cut) r.data["truncated"] = true;
  return base::Ok();
}

base::Result<void> RunChanges(const Call& call, const Args& args, ToolResult& r) {
  int64_t since = Num(args, "since", 0);
  int64_t limit = std::clamp<int64_t>(Num(args, "limit", 20), 1, 50);
  TAVRY_ASSIGN_OR_RETURN(auto changes,
                         call.app.ChangesSince(since, static_cast<int>(limit), call.caller));
  Json list = Json::array();
  // Starts at `since`, so an answer without changes hands back the same point. Taking the maximum
  // makes the order of the changes irrelevant: from 100, changes at 130 and 120 give 130.
  int64_t next = since;
  for (const app::NoteInfo& n : changes) {
    list.push_back(ChangeJson(n));
    r.notes.push_back(n.id);
    next = std::max(next, n.modified);
  }
  r.data = Json{{"changes", std::move(list)}, {"next", next}};
  return base::Ok();
}

base::Result<void> RunHistory(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, Resolve(call, TrimmedText(args, "note")));
  auto history = call.app.NoteHistory(path, call.caller);
  if (!history.ok()) return Absent(history.error());
  std::map<std::string, std::string> names;
  for (const app::MemberInfo& m : history->members) names[m.id] = m.name;
  Json versions = Json::array();
  const auto& all = history->versions;
  // Walked from the back, so when there are more than kMostVersions it is the front of the list
  // that is left out.
  for (auto it = all.rbegin(); it != all.rend() && versions.size() < kMostVersions; ++it) {
    Json v{{"time", it->time}};
    if (it->is_signed) {
      // Versions carry the user as raw bytes while the members are looked up by id in hex. An
      // unsigned version, or one whose user is not among the members, gets no author.
      auto name = names.find(base::Hex(it->user));
      if (name != names.end()) PutUnlessEmpty(v, "author", name->second);
    }
    PutUnlessEmpty(v, "via", it->prov.client);
    PutUnlessEmpty(v, "summary", it->summary);
    versions.push_back(std::move(v));
  }
  app::NoteInfo info = ValueOrEmpty(call.app.NoteFacts(path, call.caller));
  r.data = Json{{"note", path}, {"versions", std::move(versions)}};
  r.notes.push_back(info.id);
  return base::Ok();
}

base::Result<void> RunAsk(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(app::Answer answer,
                         call.app.Ask(TrimmedText(args, "question"), call.caller));
  // Only a refusal without a single sentence is answered this way; if there are sentences, they
  // are returned as an ordinary answer.
  if (answer.refused && answer.sentences.empty()) {
    r.data = Json{{"answer", ""}, {"refused", kRefusedAnswer}};
    return base::Ok();
  }
  std::string joined;
  for (const std::string& s : answer.sentences) {
    if (!joined.empty()) joined += ' ';
    joined += s;
    // The joining spaces are not counted: "Yes." and "It is." add 4 + 6 = 10, though the joined
    // text has 11 runes.
    r.chars += static_cast<int64_t>(base::RuneCount(s));
  }
  Json cited = Json::array();
  for (const app::Cited& c : answer.cited)
    cited.push_back(Json{{"path", c.path}, {"title", c.title}});
  r.data = Json{{"answer", joined}, {"cited", std::move(cited)}};
  return base::Ok();
}

}  // namespace tavry::agentdoor
