/*
 * Runs the tools that change notes or propose changes to them. Each runner reads its arguments,
 * calls the app as the caller, and passes the outcome on: a failure goes through WriteErr into the
 * agent's words, a success through Wrote into the run's record and then into r.data as the answer.
 * Answer does both for the plain writes, and TitledAnswer adds a remark on the file name.
 * RunPropose is the one runner that can write several times in a call, so its record may hold
 * entries even when it fails.
 */
#include "agentdoor/write_tools.h"

#include <fmt/format.h>

#include <map>

#include "agentdoor/args.h"
#include "agentdoor/tool_runners.h"
#include "app/agent_values.h"
#include "app/app_suggestions.h"
#include "notefile/notefile.h"

namespace tavry::agentdoor {
namespace {

// Inclusive: a list of 200 changes passes and one of 201 is refused before any is filed.
constexpr size_t kMostSuggestions = 200;

// The write answer of `written`, or its failure in the agent's words.
base::Result<void> Answer(base::Result<app::Written> written, ToolResult& r) {
  if (!written.ok()) return WriteErr(written.error());
  Wrote(*written, r);
  r.data = WriteAnswer(*written);
  return base::Ok();
}

// A title naming a folder would have its slashes dropped from the file name without a word: it is
// refused, saying where the folder goes.
base::Result<void> CheckTitle(std::string_view title, std::string_view folder_hint) {
  if (title.find_first_of("/\\") == std::string_view::npos) return base::Ok();
  return base::Error::New(fmt::format(
      "a title cannot hold \"/\" or \"\\\": it is also the note's file name; {}", folder_hint));
}

// The answer of a write that named a file after a title, saying so when the name is not the
// title: a file name holds none of : * ? " < > | or control characters, nor ends in a dot.
base::Result<void> TitledAnswer(base::Result<app::Written> written, std::string_view title,
                                ToolResult& r) {
  // Answer consumes `written`, so the path is read back from r.data below. On failure the macro
  // returns first, and r.data["path"] is not touched.
  TAVRY_RETURN_IF_ERROR(Answer(std::move(written), r));
  const std::string path = r.data["path"].get<std::string>();
  // The extension is put back only for the message; the comparison is between the bare name and
  // the title as the agent gave it.
  if (notefile::BaseName(path) != title) {
    r.data["fileName"] = fmt::format(
        "the file is named {}{}: a file name cannot hold : * ? \" < > |, control characters or a "
        "dot at its end",
        notefile::BaseName(path), notefile::Ext(path));
  }
  return base::Ok();
}

// One note's share of a proposal. Edits and text are both carried along, and RunPropose hands both
// to SuggestEdit.
struct Change {
  std::string note, version, text;
  std::vector<app::Edit> edits;
};

base::Result<Change> ChangeOf(const Args& obj) {
  Change c;
  TAVRY_ASSIGN_OR_RETURN(c.edits, Edits(obj, "edits"));
  c.note = TrimmedText(obj, "note");
  c.version = TrimmedText(obj, "version");
  c.text = RawText(obj, "text");
  return c;
}

// The batch: the items of `changes` when it is a list with any, else the call's own arguments.
base::Result<std::vector<Change>> ChangesOf(const Args& args) {
  std::vector<Change> out;
  // For arguments that are not an object, end() only gives `list` a value; the is_object test on
  // the next line keeps it from being dereferenced.
  auto list = args.is_object() ? args.find("changes") : args.end();
  // An absent, empty or non-list "changes" falls through to the single form, where note, version,
  // edits and text are read from the top level.
  if (args.is_object() && list != args.end() && list->is_array() && !list->empty()) {
    for (const Args& item : *list) {
      // One bad item fails the whole call. The list is read to its end before RunPropose files
      // anything, so no suggestion is left behind by a malformed one.
      if (!item.is_object()) {
        return base::Error::New("changes must be a list of {note, version, edits | text}");
      }
      TAVRY_ASSIGN_OR_RETURN(Change c, ChangeOf(item));
      out.push_back(std::move(c));
    }
    return out;
  }
  TAVRY_ASSIGN_OR_RETURN(Change c, ChangeOf(args));
  out.push_back(std::move(c));
  return out;
}

// Applied is tested before conflict, so a hunk flagged as both reads as already in the note.
std::string HunkStatus(const app::HunkView& h) {
  if (h.applied) return "already in the note";
  if (h.conflict) return "the note changed here since";
  return "applies";
}

}  // namespace

// Appends and never replaces, so a batch gathers one entry per note. A write without a thread adds
// none, so `threads` can be shorter than `notes` and the two must not be matched by index.
void Wrote(const app::Written& w, ToolResult& r) {
  r.notes.push_back(w.id);
  if (!w.thread.empty()) r.threads.push_back(w.thread);
  r.written.push_back(w);
}

base::Error WriteErr(const base::Error& err) {
  if (const auto* stale = base::As<app::StaleError>(err)) {
    return base::Error::New(
        fmt::format("the note changed since that version; it is now at version {}: read it again",
                    stale->version()));
  }
  if (const auto* exists = base::As<app::ExistsError>(err)) {
    // The path and id are named only when the error carries a path; otherwise the agent learns
    // just that the name is taken.
    if (!exists->path().empty()) {
      return base::Error::New(
          fmt::format("a note of that name exists: {} (id {}); edit it, or choose another title",
                      exists->path(), exists->id()));
    }
    return base::Error::New("a note of that name exists there; choose another title");
  }
  if (base::Is(err, app::ErrTemplatesFolder)) {
    return base::Error::New("the templates folder is not written by agents");
  }
  if (err == app::ErrNotPermitted) return base::Error::New("this connection may not do that here");
  return Absent(err);
}

Json WriteAnswer(const app::Written& w) {
  Json j{{"id", w.id}, {"path", w.path}};
  if (!w.version.empty()) j["version"] = w.version;
  if (w.unchanged) j["unchanged"] = kUnchangedAnswer;
  // Either count brings in both: 3 hidden characters and no resources give {"hiddenCharacters": 3,
  // "remoteResourcesMadeLinks": 0}.
  if (w.sanitized.hidden > 0 || w.sanitized.resources > 0) {
    j["removed"] = Json{{"hiddenCharacters", w.sanitized.hidden},
                        {"remoteResourcesMadeLinks", w.sanitized.resources}};
  }
  return j;
}

base::Result<std::string> NewBatchID(const RandomSource& random) {
  // 8 bytes make 16 hex digits, so an id is 18 characters long with its prefix.
  TAVRY_ASSIGN_OR_RETURN(std::string hex, RandomHex(random, 8));
  return "b_" + hex;
}

// Builds its own answer instead of using WriteAnswer, because the agent needs the thread to refer
// to the comment later.
base::Result<void> RunComment(const Call& call, const Args& args, ToolResult& r) {
  std::string note = TrimmedText(args, "note");
  if (note.empty()) return ErrSayWhichNote;
  auto written = call.app.CommentOn(note, TrimmedText(args, "thread"), RawText(args, "quote"),
                                    RawText(args, "text"), call.caller);
  if (!written.ok()) return WriteErr(written.error());
  Wrote(*written, r);
  r.data = Json{{"id", written->id}, {"path", written->path}, {"thread", written->thread}};
  return base::Ok();
}

// Files the changes one after another and stops at the first failure. If the second of three
// fails, the first stays filed, the third is not tried, r.data is left unset and the error starts
// with the second note's name.
base::Result<void> RunPropose(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<Change> changes, ChangesOf(args));
  if (changes.size() > kMostSuggestions) {
    return base::Error::New(fmt::format("at most {} notes in one suggestion", kMostSuggestions));
  }
  std::string batch;
  // A lone change gets no batch id: SuggestEdit receives an empty one and the answer leaves
  // "batch" out.
  if (changes.size() > 1) {
    TAVRY_ASSIGN_OR_RETURN(batch, NewBatchID());
  }
  std::string summary = RawText(args, "summary");
  Json filed = Json::array();
  for (const Change& c : changes) {
    if (c.note.empty()) return ErrSayWhichNote;
    auto written = call.app.suggestions().SuggestEdit(c.note, c.version, c.edits, call.caller,
                                                      c.text, summary, batch);
    if (!written.ok()) {
      // The ones filed before stay filed, and stay in `r` for the audit and the run log.
      base::Error why = WriteErr(written.error());
      return base::Error::WrapText(c.note + ": " + why.Text(), why);
    }
    filed.push_back(Json{{"id", written->id},
                         {"path", written->path},
                         {"suggestion", written->thread},
                         {"state", "open"}});
    Wrote(*written, r);
  }
  r.data = Json{{"suggestions", std::move(filed)}};
  if (!batch.empty()) r.data["batch"] = batch;
  return base::Ok();
}

// Reports how each hunk of a suggestion stands against the note now, with the removed and inserted
// texts clipped to kSnippetChars.
base::Result<void> RunProposalStatus(const Call& call, const Args& args, ToolResult& r) {
  auto view = call.app.suggestions().SuggestionStatusNow(
      TrimmedText(args, "note"), TrimmedText(args, "suggestion"), call.caller);
  if (!view.ok()) return WriteErr(view.error());
  Json changes = Json::array();
  for (const app::HunkView& h : view->hunks) {
    changes.push_back(Json{{"remove", Clip(h.del, kSnippetChars)},
                           {"insert", Clip(h.ins, kSnippetChars)},
                           {"status", HunkStatus(h)}});
  }
  const app::SuggestionView& s = *view->suggestion;
  // An empty state means open, the same word RunPropose answers with when it files.
  r.data = Json{{"state", s.state.empty() ? "open" : s.state}};
  // The key is present either way; null stands for a suggestion with no accepted value set.
  r.data["accepted"] = s.accepted ? Json(*s.accepted) : Json(nullptr);
  r.data["changes"] = std::move(changes);
  return base::Ok();
}

base::Result<void> RunCreate(const Call& call, const Args& args, ToolResult& r) {
  std::vector<app::Property> props;
  // Absent and null "properties" both mean none; any other value that is not an object is refused
  // before the note is created.
  if (args.is_object() && args.contains("properties") && !args["properties"].is_null()) {
    const Args& given = args["properties"];
    if (!given.is_object())
      return base::Error::New("properties must be an object, name \u2192 value");
    // The map orders the properties by name, whatever order the call gave them in.
    std::map<std::string, nlohmann::json> values;
    for (const auto& [name, value] : given.items()) values.emplace(name, value);
    props = app::PropertiesOf(values);
  }
  const std::string title = TrimmedText(args, "title");
  TAVRY_RETURN_IF_ERROR(CheckTitle(title, "give the folder as folder"));
  return TitledAnswer(
      call.app.CreateNote(FolderArg(args), title, RawText(args, "text"), call.caller, props), title,
      r);
}

// Tests that the key is there, not what it holds, since null is a meaningful value: {"value":
// null} goes on to SetProperty, while leaving "value" out is an error.
base::Result<void> RunSetProperty(const Call& call, const Args& args, ToolResult& r) {
  if (!args.is_object() || !args.contains("value")) {
    return base::Error::New(
        "a value is needed; null empties the property, remove_property removes it");
  }
  return Answer(call.app.SetProperty(TrimmedText(args, "note"), TrimmedText(args, "name"),
                                     args["value"], call.caller),
                r);
}

base::Result<void> RunRemoveProperty(const Call& call, const Args& args, ToolResult& r) {
  return Answer(
      call.app.RemoveProperty(TrimmedText(args, "note"), TrimmedText(args, "name"), call.caller),
      r);
}

// The edits are parsed first, so a malformed list ends the call before the app is reached. A
// StaleError from EditNote becomes the advice to read the note again.
base::Result<void> RunEdit(const Call& call, const Args& args, ToolResult& r) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<app::Edit> edits, Edits(args, "edits"));
  return Answer(call.app.EditNote(TrimmedText(args, "note"), TrimmedText(args, "version"), edits,
                                  call.caller),
                r);
}

// Unlike RunEdit it passes no version, so the append is not tied to the text the agent last read.
base::Result<void> RunAppend(const Call& call, const Args& args, ToolResult& r) {
  return Answer(call.app.AppendToNote(TrimmedText(args, "note"), TrimmedText(args, "heading"),
                                      RawText(args, "text"), call.caller),
                r);
}

// A rename takes no folder, so the hint for a title with a slash points to move_note instead.
base::Result<void> RunRename(const Call& call, const Args& args, ToolResult& r) {
  const std::string title = TrimmedText(args, "title");
  TAVRY_RETURN_IF_ERROR(CheckTitle(title, "move_note moves a note to another folder"));
  return TitledAnswer(call.app.RetitleNote(TrimmedText(args, "note"), title, call.caller), title,
                      r);
}

base::Result<void> RunMove(const Call& call, const Args& args, ToolResult& r) {
  return Answer(call.app.MoveNote(TrimmedText(args, "note"), FolderArg(args), call.caller), r);
}

// Answers with "trashed" in place of the version and the other fields WriteAnswer would give.
base::Result<void> RunTrash(const Call& call, const Args& args, ToolResult& r) {
  auto written = call.app.TrashNote(TrimmedText(args, "note"), call.caller);
  if (!written.ok()) return WriteErr(written.error());
  Wrote(*written, r);
  r.data = Json{{"id", written->id}, {"path", written->path}, {"trashed", true}};
  return base::Ok();
}

}  // namespace tavry::agentdoor
