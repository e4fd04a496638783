// What the page keeps per vault on this device: the settings record (daily-notes folder, pinned
// notes, the last open note, the daily view's date), the navigation view state, and the small
// lookups beside them (recent notes, a note's id, what emptying the trash would free, note files
// that vanished while held).
#include <cmath>

#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/config/page_paths.h"
#include "tavry/service/method_table.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using appshell::Json;

// More entries than any page keeps, few enough to bound one call's work.
constexpr size_t kMaxListed = 10'000;

// The settings, the view state and the recent notes are read from what Stored returns, while the
// methods that change them need the window's runtime.
base::Result<Json> GetSettings(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  return PageJson(v->settings().CurrentSettings());
}

// Pin and Unpin answer with the settings record that the change returned, so the page can take
// over the new pins without asking again.
base::Result<Json> Pin(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(vault::Settings s, rt->v->settings().Pin(rel));
  return PageJson(s);
}

base::Result<Json> Unpin(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_ASSIGN_OR_RETURN(vault::Settings s, rt->v->settings().Unpin(rel));
  return PageJson(s);
}

// A list of vault paths, each checked as a path argument is.
base::Result<std::vector<std::string>> PathList(const vault::Vault& v, const Json& list,
                                                size_t position) {
  // The size is checked before anything is reserved or copied: 10,000 entries pass and 10,001 are
  // refused. Positions count from 0 but messages from 1, so position 0 is reported as argument 1.
  if (!list.is_array() || list.size() > kMaxListed) {
    return base::Error::New("argument " + std::to_string(position + 1) + " is not a list of paths");
  }
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const Json& p : list) {
    if (!p.is_string()) {
      return base::Error::New("argument " + std::to_string(position + 1) +
                              " is not a list of paths");
    }
    // One refused path fails the whole list, so a caller never stores part of an order.
    TAVRY_ASSIGN_OR_RETURN(std::string rel, PagePath(v, p.get<std::string>()));
    out.push_back(std::move(rel));
  }
  return out;
}

base::Result<Json> SetPinOrder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  // A missing argument becomes a null value, which PathList refuses, so a call without arguments
  // cannot clear the order. An empty list is accepted.
  TAVRY_ASSIGN_OR_RETURN(
      std::vector<std::string> order,
      PathList(*rt->v, m.args.is_array() && !m.args.empty() ? m.args[0] : Json(), 0));
  TAVRY_ASSIGN_OR_RETURN(vault::Settings s, rt->v->settings().SetPinOrder(order));
  return PageJson(s);
}

base::Result<Json> SetDailyFolder(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string folder, TextArg(m.args, 0));
  // Checked as a path, then kept exactly as given.
  TAVRY_RETURN_IF_ERROR(PagePath(*rt->v, folder));
  // The vault's shared record first, so that a refusal there leaves this device's setting alone.
  if (auto c = rt->Coordinator()) TAVRY_RETURN_IF_ERROR(c->records().SetVaultDailyFolder(folder));
  // Without a coordinator this is the only place the folder is kept. The s inside the lambda is
  // the record being updated, not the result declared beside it.
  TAVRY_ASSIGN_OR_RETURN(
      vault::Settings s,
      rt->v->settings().UpdateSettings([&](vault::Settings& s) { s.daily_notes_folder = folder; }));
  return PageJson(s);
}

base::Result<Json> SetLastOpenNote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string rel, PathArg(m, rt, 0));
  TAVRY_RETURN_IF_ERROR(
      rt->v->settings().UpdateSettings([&](vault::Settings& s) { s.last_open_note = rel; }));
  return Json();
}

// The date is kept as the text given; its form is not checked here.
base::Result<Json> SetDailyScrollDate(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  TAVRY_ASSIGN_OR_RETURN(std::string date, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(
      rt->v->settings().UpdateSettings([&](vault::Settings& s) { s.daily_scroll_date = date; }));
  return Json();
}

base::Result<Json> GetViewState(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  return PageJson(v->views().CurrentViewState());
}

// A field that is absent or not a string reads as empty, so the caller cannot tell the two apart.
std::string TextField(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The fallback also covers a value of the wrong type: "allNotesExpanded" sent as the number 0
// reads as true, because true is the fallback given for it.
bool BoolField(const Json& o, const char* key, bool missing) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : missing;
}

// A whole number of pixels, halves away from zero; beyond what a page scrolls, refused.
base::Result<int64_t> ScrollOf(const Json& o) {
  auto it = o.find("scroll");
  if (it == o.end() || it->is_null()) return 0;
  // Anything that is not a number is turned into NAN, so the one test below refuses it together
  // with infinities.
  const double d = it->is_number() ? it->get<double>() : NAN;
  if (!std::isfinite(d) || std::fabs(d) > 1e15) {
    return base::Error::New("a history entry's scroll is not a number");
  }
  // The limit of 1e15 above keeps the result well inside 64 bits, where llround has a defined
  // answer. 12.5 gives 13 and -12.5 gives -13.
  return std::llround(d);
}

// Builds a whole new state from the page's object; nothing is merged with the stored one, so a
// field left out takes its default. A flag of the wrong type falls back quietly, but a malformed
// history or path list refuses the whole state.
base::Result<vault::ViewState> ViewStateArg(const vault::Vault& v, const Json& args) {
  if (!args.is_array() || args.empty() || !args[0].is_object()) {
    return base::Error::New("argument 1 is not a view state");
  }
  const Json& o = args[0];
  vault::ViewState s;
  s.all_notes_expanded = BoolField(o, "allNotesExpanded", true);
  if (auto h = o.find("history"); h != o.end() && !h->is_null()) {
    if (!h->is_array() || h->size() > kMaxListed) {
      return base::Error::New("the view state's history is not a list");
    }
    for (const Json& e : *h) {
      if (!e.is_object()) return base::Error::New("a history entry is not an object");
      // The last value is only a placeholder for the scroll, which can fail to parse and is filled
      // in below.
      vault::HistoryEntry entry{TextField(e, "kind"), TextField(e, "rel"), TextField(e, "date"),
                                TextField(e, "id"), 0};
      // Entries that name no note keep an empty path; only a path that was given is checked and
      // replaced by its checked form.
      if (!entry.rel.empty()) {
        TAVRY_ASSIGN_OR_RETURN(entry.rel, PagePath(v, entry.rel));
      }
      TAVRY_ASSIGN_OR_RETURN(entry.scroll, ScrollOf(e));
      s.history.push_back(std::move(entry));
    }
  }
  if (auto i = o.find("historyIndex"); i != o.end() && !i->is_null()) {
    // The value is wrapped in a list of one so that IntArg can check it as it checks a call's
    // argument.
    TAVRY_ASSIGN_OR_RETURN(s.history_index, IntArg(Json::array({*i}), 0, -1));
  }
  if (auto t = o.find("tasksCollapsed"); t != o.end() && !t->is_null()) {
    // Position 0 makes an error speak of argument 1, which is the view state that holds this list.
    TAVRY_ASSIGN_OR_RETURN(s.tasks_collapsed, PathList(v, *t, 0));
  }
  s.tasks_hide_done = BoolField(o, "tasksHideDone", false);
  s.tasks_mine = BoolField(o, "tasksMine", false);
  s.tasks_by_date = BoolField(o, "tasksByDate", false);
  return s;
}

base::Result<Json> SetViewState(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr) {
    base::Logf("[view] cannot persist: {}", app::kNoVaultOpen);
    return base::Error::New(app::kNoVaultOpen);
  }
  // A state that cannot be parsed is refused before anything is written, so the stored one stays
  // as it was.
  TAVRY_ASSIGN_OR_RETURN(vault::ViewState s, ViewStateArg(*rt->v, m.args));
  if (auto written = rt->v->views().SetViewState(s); !written.ok()) {
    base::Logf("[view] write failed ({} entries, index {}): {}", s.history.size(), s.history_index,
               written.error().Text());
    return written.error();
  }
  return Json();
}

base::Result<Json> RecentNotes(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto v, m.svc.Stored(m.call));
  TAVRY_ASSIGN_OR_RETURN(int64_t limit, IntArg(m.args, 0, 0));
  // Clamped while still 64 bits wide, since the cast to int comes after: 5,000,000,000 becomes
  // 1,000,000 and -3 becomes 0.
  return PageJson(
      v->recent().RecentNotes(static_cast<int>(std::clamp<int64_t>(limit, 0, 1'000'000))));
}

base::Result<Json> NoteIdentity(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto c = rt == nullptr ? nullptr : rt->Coordinator();
  // Returning here also covers a null runtime, so PathArg below is given a real one. No
  // coordinator, a refused path and an unknown note all answer with an empty text.
  if (c == nullptr) return Json("");
  auto rel = PathArg(m, rt, 0);
  auto id = rel.ok() ? c->notes().NoteIDForPath(*rel) : std::nullopt;
  return Json(id ? vsync::NoteHex(*id) : "");
}

// Does not wait for an opening vault: until there is a coordinator the list is empty, so an empty
// answer does not prove that no file is missing.
base::Result<Json> MissingNoteFiles(const MethodCall& m) {
  auto c = m.svc.CoordinatorOf(m.call);
  if (c == nullptr) return Json::array();
  return Json(c->trash().MissingNoteFiles());
}

// Asked before the trash is emptied, so it waits for an opening vault rather than answer nothing.
base::Result<Json> TrashReclaimable(const MethodCall& m) {
  CoordinatorOrReason got = m.svc.CoordinatorWait(m.call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  // The coordinator can exist before its start-up settle has finished, so this second wait is
  // needed before the trash is measured.
  if (!got.coord->WaitSettled()) {
    return base::Error::New("the vault closed before it could be measured");
  }
  const reconcile::TrashBin::Reclaimable r = got.coord->trash().ReclaimableByEmptyTrash();
  return Json{{"attachments", r.count}, {"bytes", r.bytes}, {"sure", r.certain}};
}

base::Result<Json> ResolveMissingNoteFiles(const MethodCall& m) {
  // Read before the wait, so a bad argument fails at once and not after the vault has opened.
  TAVRY_ASSIGN_OR_RETURN(const bool accept, BoolArg(m.args, 0));
  CoordinatorOrReason got = m.svc.CoordinatorWait(m.call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  reconcile::ResolvedRemovals done = got.coord->trash().ResolveMissingNoteFiles(accept);
  // A failure takes the place of the count, so the page gets a number only when no removal failed.
  if (!done.failures.ok()) return done.failures.error();
  return Json(done.count);
}

// Marks a first argument that is a single vault path. SetPinOrder and SetViewState carry their
// paths inside a list or an object, so they are not marked and check each path themselves through
// PathList and ViewStateArg.
constexpr int kFirst[] = {0};

constexpr MethodEntry kNoteSettingsMethods[] = {
    {"GetSettings", GetSettings, {}},
    {"Pin", Pin, kFirst},
    {"Unpin", Unpin, kFirst},
    {"SetPinOrder", SetPinOrder, {}},
    {"SetDailyFolder", SetDailyFolder, kFirst},
    {"SetLastOpenNote", SetLastOpenNote, kFirst},
    {"SetDailyScrollDate", SetDailyScrollDate, {}},
    {"GetViewState", GetViewState, {}},
    {"SetViewState", SetViewState, {}},
    {"RecentNotes", RecentNotes, {}},
    {"NoteIdentity", NoteIdentity, kFirst},
    {"TrashReclaimable", TrashReclaimable, {}},
    {"MissingNoteFiles", MissingNoteFiles, {}},
    {"ResolveMissingNoteFiles", ResolveMissingNoteFiles, {}},
};

}  // namespace

std::span<const MethodEntry> NoteSettingsMethods() { return kNoteSettingsMethods; }

}  // namespace tavry
