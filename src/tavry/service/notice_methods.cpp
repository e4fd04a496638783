// The inbox of notices as the page reads and clears it, the suggestions awaiting this person, the
// note on screen, watches, the vault's notice level, the two notification settings and notice
// links.
#include <optional>
#include <set>
#include <string>

#include "app/app.h"
#include "base/quote.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/notices/comment_lists.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/notices/desktop_notices.h"
#include "tavry/notices/notice_inbox.h"
#include "tavry/service/deep_links.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "wikilink/mention.h"

namespace tavry {
namespace {

using appshell::Json;

// What a notice link must start with before OpenNoticeLink passes it on.
constexpr std::string_view kNoteLinkPrefix = "tavry://note/";

// The runtime and its coordinator; both null while the call's vault has none.
struct Opened {
  RuntimePtr rt;
  std::shared_ptr<reconcile::Coordinator> c;
};
// Gives both pointers or neither: a runtime that has no coordinator yet is dropped too, so callers
// need to test only the coordinator before using the runtime. The shared pointer keeps the
// coordinator alive for the length of the call.
Opened OpenedOf(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt ? rt->Coordinator() : nullptr;
  if (c == nullptr) return {};
  return {rt, c};
}

// Empty both for a notice without a note and for an id that has no path now.
std::string PathOf(reconcile::Coordinator& c, const std::string& note) {
  return note.empty() ? "" : c.notes().PathForID(note).value_or("");
}

base::Result<Json> InboxRows(const MethodCall& m) {
  Json rows = Json::array();
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return rows;
  for (const Notice& n : InboxOf(o.rt->root)->Notices()) {
    Json row = reconcile::NoticeToJson(n);
    // Looked up from the note's id at each call, so a row shows where the note is now.
    row["rel"] = PathOf(*o.c, n.note);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The batch and the client are left out when empty, so the page must treat them as optional.
Json CommentRefJson(const app::CommentRef& r) {
  Json j{
      {"note", r.note},   {"rel", r.rel},        {"title", r.title},    {"thread", r.thread},
      {"count", r.count}, {"lastAt", r.last_at}, {"lastBy", r.last_by}, {"mentioned", r.mentioned}};
  if (!r.batch.empty()) j["batch"] = r.batch;
  if (!r.via.empty()) j["via"] = r.via;
  return j;
}

// The inbox lists these beside the notices, so a failure shows none rather than an error.
base::Result<Json> SuggestionsForMe(const MethodCall& m) {
  Json rows = Json::array();
  // Suggestions are asked for through the app layer as the UI's caller, unlike CommentsForMe,
  // which reads the coordinator directly.
  UIShell shell(m.svc, m.call);
  auto refs = app::App(shell).suggestions().SuggestionsForMe(app::UICaller());
  if (!refs.ok()) return rows;
  for (const app::CommentRef& r : *refs) rows.push_back(CommentRefJson(r));
  return rows;
}

// The open threads that mention this person or that they took part in, for the inbox's second
// tab.
base::Result<Json> CommentsForMe(const MethodCall& m) {
  Json rows = Json::array();
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return rows;
  for (const app::CommentRef& r : reconcile::CommentLists::Of(*o.c).CommentsForMe()) {
    rows.push_back(CommentRefJson(r));
  }
  return rows;
}

// Counts notices, not notes, and is 0 without a vault.
base::Result<Json> InboxCount(const MethodCall& m) {
  Opened o = OpenedOf(m);
  return Json(o.c == nullptr ? 0 : InboxOf(o.rt->root)->Size());
}

// The count covers every notice, while the list names each note once, in the order first met.
// Three notices, two on one note and one on no note, give a count of 3 and a single entry.
base::Result<Json> InboxSummary(const MethodCall& m) {
  Json notes = Json::array();
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return Json{{"count", 0}, {"notes", notes}};
  std::vector<Notice> inbox = InboxOf(o.rt->root)->Notices();
  std::vector<std::string> seen;
  for (const Notice& n : inbox) {
    if (n.note.empty() || std::find(seen.begin(), seen.end(), n.note) != seen.end()) continue;
    seen.push_back(n.note);
    std::string path = PathOf(*o.c, n.note);
    // A note without a path is listed as "id:" and its id, a form ShownNoteId also accepts.
    notes.push_back(path.empty() ? "id:" + n.note : path);
  }
  return Json{{"count", inbox.size()}, {"notes", notes}};
}

// The argument is read before the vault is looked up, so a bad one is an error even with no vault
// open. With a good argument and no vault the call does nothing and succeeds, as the two calls
// below do.
base::Result<Json> MarkInboxSeen(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 0));
  if (Opened o = OpenedOf(m); o.c != nullptr) InboxOf(o.rt->root)->MarkSeen(key);
  return Json();
}

base::Result<Json> MarkInboxFolderSeen(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 0));
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return Json();
  InboxOf(o.rt->root)->MarkFolderSeen(folder);
  return Json();
}

base::Result<Json> MarkAllInboxSeen(const MethodCall& m) {
  if (Opened o = OpenedOf(m); o.c != nullptr) InboxOf(o.rt->root)->MarkAllSeen();
  return Json();
}

// The note an "id:" argument or a path names; empty for none.
std::string ShownNoteId(reconcile::Coordinator& c, const std::string& arg) {
  // A bare "id:" is too short for this branch and is looked up as a path. Anything longer with
  // that prefix is judged as an id alone, and a malformed one names no note; it is not tried as a
  // path.
  if (arg.size() > 3 && arg.compare(0, 3, "id:") == 0) {
    std::string id = arg.substr(3);
    return IsNoteIdHex(id) ? id : "";
  }
  if (arg.empty()) return "";
  return c.notes().IDForPath(arg).value_or("");
}

// Where the note's body first mentions this person, in code points.
std::optional<wikilink::Mention> FirstMentionOfMe(reconcile::Coordinator& c,
                                                  const std::string& id) {
  std::optional<std::string> path = c.notes().PathForID(id);
  // The body is read by path, so a note that has an id but no path, or whose body can't be had,
  // counts as having no mention.
  std::optional<std::string> body = path ? c.notes().NoteBody(*path) : std::nullopt;
  if (!body) return std::nullopt;
  // A person can go by several ids, and a mention of any of them counts.
  const std::set<std::string> self = reconcile::Notifier::Of(c).SelfIDs();
  for (wikilink::Mention& m : wikilink::ParseMentions(*body)) {
    if (self.contains(m.id)) return m;
  }
  return std::nullopt;
}

// Tells the inbox which note is on screen and answers what the page should point at there: a
// mention's range, a thread, or neither. Without a vault the answer has the same shape, with no
// mention and zero offsets.
base::Result<Json> ShowingNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string arg, TextArg(m.args, 0));
  Json shown{{"mention", false}, {"start", 0}, {"end", 0}};
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return shown;
  // An argument that names no note becomes an empty id, which is still passed to the inbox.
  const std::string id = ShownNoteId(*o.c, arg);
  bool mention = false;
  std::string thread = InboxOf(o.rt->root)->ShowingNote(id, &mention);
  // A mention goes before a thread. The notice may outlast the text, so when the body no longer
  // mentions this person the answer falls back to the thread, if there is one.
  if (mention) {
    if (std::optional<wikilink::Mention> first = FirstMentionOfMe(*o.c, id)) {
      shown["mention"] = true;
      shown["start"] = first->start.value;
      shown["end"] = first->end.value;
      return shown;
    }
  }
  if (!thread.empty()) shown["thread"] = thread;
  return shown;
}

Json WatchJson(const reconcile::WatchState& s) {
  return Json{{"watched", s.watched}, {"why", s.why}, {"available", s.available}};
}

// Reading a watch never fails for want of a vault or a note; it answers the default state.
// SetWatch reports both as errors, since there a change would be lost unnoticed.
base::Result<Json> NoteWatch(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, TextArg(m.args, 0));
  Opened o = OpenedOf(m);
  std::optional<vsync::NoteID> id = o.c ? o.c->notes().NoteIDForPath(path) : std::nullopt;
  // The id has a value only if there is a coordinator, so the pointer needs no second test here.
  return WatchJson(id ? o.c->watches().WatchStateOf(*id) : reconcile::WatchState{});
}

base::Result<Json> FolderWatch(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, TextArg(m.args, 0));
  Opened o = OpenedOf(m);
  std::optional<vsync::NoteID> id = o.c ? o.c->watches().WatchFolderAt(path) : std::nullopt;
  return WatchJson(id ? o.c->watches().FolderWatchState(*id) : reconcile::WatchState{});
}

// Shared by the two setters below. The folder flag decides both how the path becomes an id and
// which kind of watch is set, so the two can't disagree.
base::Result<Json> SetWatch(const MethodCall& m, bool folder) {
  TAVRY_ASSIGN_OR_RETURN(std::string path, TextArg(m.args, 0));
  const bool on = host_args::Flag(m.args, 1);
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return base::Error::New(kSyncNotAvailable);
  std::optional<vsync::NoteID> id =
      folder ? o.c->watches().WatchFolderAt(path) : o.c->notes().NoteIDForPath(path);
  if (!id) return base::Error::New("nothing at " + base::Quote(path));
  return host_args::AsJson(o.c->watches().SetWatch(folder, on, *id));
}

base::Result<Json> SetNoteWatch(const MethodCall& m) { return SetWatch(m, false); }
base::Result<Json> SetFolderWatch(const MethodCall& m) { return SetWatch(m, true); }

// Without a vault the answer is "all", the meaning of an absent level.
base::Result<Json> NotifyLevel(const MethodCall& m) {
  Opened o = OpenedOf(m);
  return Json(o.c == nullptr ? "all" : NotifyLevelOf(o.rt));
}

// Any text but "mentions" and "off" is stored as none, so an unknown level such as "loud" ends up
// as "all" and is not refused.
base::Result<Json> SetNotifyLevel(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string level, TextArg(m.args, 0));
  Opened o = OpenedOf(m);
  if (o.c == nullptr) return base::Error::New(kSyncNotAvailable);
  // "all" is what an absent value means, so it is stored as none.
  if (level != "mentions" && level != "off") level.clear();
  // The callback changes the level alone on the settings it is given; a failed update goes back to
  // the page as an error.
  auto updated = localsettings::Update(o.rt->root, o.rt->v->state_sealer(),
                                       [&](localsettings::Settings& s) { s.notify = level; });
  if (!updated.ok()) return updated.error();
  return Json();
}

// These two settings belong to the app and not to a vault, so neither this call nor its setter
// looks for one.
base::Result<Json> NotificationPrefs(const MethodCall&) {
  AppConfig c = LoadAppConfig();
  return Json{{"hideTitles", c.notify_hide_titles}, {"inFront", c.notify_in_front}};
}

// Both flags go in together by position, so a page that changes one must send the other's present
// value too.
base::Result<Json> SetNotificationPrefs(const MethodCall& m) {
  SetNotifyPrefs(host_args::Flag(m.args, 0), host_args::Flag(m.args, 1));
  return Json();
}

// Passes on a link only if it has the note prefix and something after it; the bare prefix or any
// other link is dropped, and the page gets the same empty answer either way.
base::Result<Json> OpenNoticeLink(const MethodCall& m) {
  std::string link = host_args::Text(m.args, 0);
  if (link.size() > kNoteLinkPrefix.size() &&
      link.compare(0, kNoteLinkPrefix.size(), kNoteLinkPrefix) == 0) {
    DeliverDeepLink(link);
  }
  return Json();
}

// The names the page calls by. SetWatch is not listed because its extra parameter doesn't fit an
// entry; its two wrappers stand in for it.
constexpr MethodEntry kNoticeMethods[] = {
    {"Inbox", InboxRows, {}},
    {"InboxCount", InboxCount, {}},
    {"InboxSummary", InboxSummary, {}},
    {"MarkInboxSeen", MarkInboxSeen, {}},
    {"MarkInboxFolderSeen", MarkInboxFolderSeen, {}},
    {"MarkAllInboxSeen", MarkAllInboxSeen, {}},
    {"ShowingNote", ShowingNote, {}},
    {"NoteWatch", NoteWatch, {}},
    {"SetNoteWatch", SetNoteWatch, {}},
    {"FolderWatch", FolderWatch, {}},
    {"SetFolderWatch", SetFolderWatch, {}},
    {"NotifyLevel", NotifyLevel, {}},
    {"SetNotifyLevel", SetNotifyLevel, {}},
    {"NotificationPrefs", NotificationPrefs, {}},
    {"SetNotificationPrefs", SetNotificationPrefs, {}},
    {"OpenNoticeLink", OpenNoticeLink, {}},
    {"SuggestionsForMe", SuggestionsForMe, {}},
    {"CommentsForMe", CommentsForMe, {}},
};

}  // namespace

// The table is a constant of the whole program, so the span stays valid after the call.
std::span<const MethodEntry> NoticeMethods() { return kNoticeMethods; }

}  // namespace tavry
