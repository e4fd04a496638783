// A note's history for the history panel: its versions grouped into editing sessions, its text
// at any version, a folder's events, and the same for notes another vault shares with this one.
#include <fmt/format.h>

#include "app/app.h"
#include "base/quote.h"
#include "frontmatter/block.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "sharing/shared_with_me.h"
#include "tavry/config/feature_marks.h"
#include "tavry/service/method_table.h"
#include "tavry/service/note_versions.h"
#include "tavry/service/ui_shell.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using appshell::Json;

const base::Error ErrInvalidVersion = base::Error::New("invalid version id");

// Written straight to the page's text: a long history is tens of thousands of records, and
// building them as a JSON tree first cost more than reading the history.
base::Result<std::string> Sessions(const std::vector<NoteVersion>& versions) {
  base::JsonWriter w;
  w.Value(GroupVersions(versions));
  return w.Finish();
}

// Joins three sources: the versions and members from the app layer, the numbering from
// NumberVersions, and the record of who drafted which version. It returns finished JSON text
// instead of a tree, so it sits in the table's fourth field.
base::Result<std::string> NoteHistory(const MethodCall& m) {
  MarkUsed("history");
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  UIShell shell(m.svc, WithRuntime(m.call, rt));
  app::App a(shell);
  TAVRY_ASSIGN_OR_RETURN(app::HistoryView view, a.NoteHistory(path, app::UICaller()));
  std::map<std::string, std::string> names;
  // Stays empty when no member is marked as self, and is passed on that way.
  std::string self;
  for (const app::MemberInfo& member : view.members) {
    names[member.id] = member.name;
    if (member.self) self = member.id;
  }
  std::vector<NoteVersion> versions = NumberVersions(view.versions, names, self);
  // Looked up by version hash after the numbering, because the drafter is written onto the
  // numbered records. A failure here fails the whole call; an empty answer skips the walk over the
  // versions.
  TAVRY_ASSIGN_OR_RETURN(auto drafted, a.suggestions().DraftedBy(path, app::UICaller()));
  if (!drafted.empty()) {
    for (NoteVersion& v : versions) {
      auto it = drafted.find(v.hash);
      if (it == drafted.end()) continue;
      v.drafted_by = it->second;
      // A drafter who is not among the members keeps the id in `drafted_by`, and the name is left
      // unset.
      if (auto name = names.find(it->second); name != names.end()) v.drafted_by_name = name->second;
    }
  }
  return Sessions(versions);
}

// Without a runtime or coordinator the answer is false before the path is even read, so a bad path
// gives an error only once a coordinator exists.
base::Result<Json> HistoryIsElsewhere(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return Json(false);
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  return Json(c->history().HistoryIsElsewhereAt(path));
}

// The counterpart of NoteHistory for a note known by id instead of by path. Author names and the
// reader's own id come from the sharing records, not from this vault's members.
base::Result<std::string> SharedNoteHistory(const MethodCall& m) {
  MarkUsed("history");
  auto c = m.svc.CoordinatorOf(m.call);
  // An empty list goes through the same grouping and writer, so the page gets the same form of
  // answer as for a note with versions.
  if (c == nullptr) return Sessions({});
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::vector<vsync::Version> history, c->history().HistoryByID(note));
  const sharing::SharedAuthors authors = sharing::SharedWithMe(*c).Authors(note);
  return Sessions(NumberVersions(history, authors.names, authors.self));
}

base::Result<Json> SharedHistoryIsElsewhere(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  auto note = NoteIDArg(m.args, 0);
  // The order of the tests matters: `c` and `note` are used only after both are known to be good.
  // An unreadable id therefore answers false, not an error.
  return Json(c != nullptr && note.ok() && c->history().HistoryIsElsewhere(*note));
}

// The text shown for a version: a note's body without its front matter, a whiteboard's file.
std::string ShownText(const std::string& path, std::string text) {
  // A whiteboard's file is returned whole. For a note, "---", "tags: x", "---", "Hello" on four
  // lines shows as "Hello".
  if (notefile::IsWhiteboard(path)) return text;
  return std::string(frontmatter::Split(text).body);
}

// With no coordinator the answer is empty text, given before the version id is looked at. Once
// there is one, an id that does not parse is an error.
base::Result<Json> NoteVersionBody(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string path, PathArg(m, rt, 0));
  auto c = rt->Coordinator();
  if (c == nullptr) return Json("");
  TAVRY_ASSIGN_OR_RETURN(std::string hex, TextArg(m.args, 1));
  std::optional<vsync::Hash32> version = ParseVersionHex(hex);
  if (!version) return ErrInvalidVersion;
  TAVRY_ASSIGN_OR_RETURN(std::string text, c->history().BodyAtVersion(path, *version));
  return Json(ShownText(path, std::move(text)));
}

base::Result<Json> SharedVersionBody(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  // Here a missing coordinator is an error, where NoteVersionBody answers with empty text.
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string hex, TextArg(m.args, 1));
  std::optional<vsync::Hash32> version = ParseVersionHex(hex);
  if (!version) return base::Error::New("not a version: " + base::Quote(hex));
  TAVRY_ASSIGN_OR_RETURN(std::string text, c->history().BodyAtVersionByID(note, *version));
  return Json(std::string(frontmatter::Split(text).body));
}

// The page sends the text to bring back, not a version id, so nothing is looked up in the history
// here and the text is handed over as received.
base::Result<Json> RestoreSharedVersion(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(vsync::NoteID note, NoteIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string text, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(sharing::SharedWithMe(*c).RestoreSharedVersion(text, note));
  return Json();
}

base::Result<Json> FolderHistory(const MethodCall& m) {
  MarkUsed("history");
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PathArg(m, rt, 0));
  auto c = rt->Coordinator();
  if (c == nullptr) return Json::array();
  TAVRY_ASSIGN_OR_RETURN(std::vector<reconcile::FolderEvent> events,
                         c->folders().FolderHistoryOf(folder));
  Json out = Json::array();
  for (const reconcile::FolderEvent& e : events) {
    Json event = {{"time", e.time}, {"kind", e.kind}, {"path", e.path}};
    // "from" is present only when the event has an earlier path, so the page must treat the key as
    // optional.
    if (!e.from.empty()) event["from"] = e.from;
    out.push_back(std::move(event));
  }
  return out;
}

// The position of the path argument for methods that take a vault path. The shared methods take a
// note id in that place and so list no path position.
constexpr int kFirst[] = {0};

// The two history lists leave the second field null and set the fourth, since they return ready
// JSON text; whoever calls through this table must check which of the two is set.
constexpr MethodEntry kHistoryMethods[] = {
    {"NoteHistory", nullptr, kFirst, NoteHistory},
    {"HistoryIsElsewhere", HistoryIsElsewhere, kFirst},
    {"SharedNoteHistory", nullptr, {}, SharedNoteHistory},
    {"SharedHistoryIsElsewhere", SharedHistoryIsElsewhere, {}},
    {"NoteVersionBody", NoteVersionBody, kFirst},
    {"SharedVersionBody", SharedVersionBody, {}},
    {"RestoreSharedVersion", RestoreSharedVersion, {}},
    {"FolderHistory", FolderHistory, kFirst},
};

}  // namespace

std::span<const MethodEntry> HistoryMethods() { return kHistoryMethods; }

}  // namespace tavry
