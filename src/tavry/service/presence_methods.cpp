// Live presence: where this device's caret, selection and pointer are in a note, who else is
// there, and whether this device tells others and shows theirs. No method fails: a report that
// names no note of this vault is dropped, and a question about one answers nothing.
#include "people/mention_people.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "syncround/vault_round.h"
#include "tavry/config/settings.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/method_table.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

namespace {

using appshell::Json;

// ByPath and ByID make a Place only if the coordinator was open at that moment. It can close
// afterwards, so PresenceOf and People fetch it again and check for null.
struct Place {
  RuntimePtr rt;
  vsync::NoteID note{};
};

// The vault's presence record; null while its coordinator is not open.
syncround::PresenceInNotes* PresenceOf(const RuntimePtr& rt) {
  // Each link of the chain can be missing: the runtime, its coordinator, or the coordinator's
  // round. The pointer returned belongs to the round, so callers use it within the same call and
  // do not keep it.
  if (rt == nullptr) return nullptr;
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  syncround::VaultRound* round = c != nullptr ? syncround::VaultRound::Of(*c) : nullptr;
  return round != nullptr ? &round->presence() : nullptr;
}

// The note at the path of argument 1, in a vault whose coordinator is open.
std::optional<Place> ByPath(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  if (rt == nullptr || rt->Coordinator() == nullptr) return std::nullopt;
  // Indexes count from zero, so 0 is the argument the comment above calls 1. An unreadable path
  // gives no place instead of an error, which is how a bad report comes to be dropped quietly.
  auto path = PathArg(m, rt, 0);
  if (!path.ok()) return std::nullopt;
  std::optional<vsync::NoteID> note = rt->Coordinator()->notes().NoteIDForPath(*path);
  if (!note) return std::nullopt;
  return Place{rt, *note};
}

// The shared note whose id is argument 1 (32 hex digits).
std::optional<Place> ByID(const MethodCall& m) {
  RuntimePtr rt = m.svc.Rt(m.call);
  auto hex = TextArg(m.args, 0);
  if (rt == nullptr || rt->Coordinator() == nullptr || !hex.ok()) return std::nullopt;
  // The id is only parsed, not looked up in the vault as ByPath does with its path.
  std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(*hex);
  // Text of 32 zeros parses well but equals the default id, which stands for no note, so it is
  // turned away too.
  if (!note || *note == vsync::NoteID{}) return std::nullopt;
  return Place{rt, *note};
}

// Whole numbers and fractions both pass, so 3 gives 3.0. A missing argument, null or the text "3"
// gives nothing, which keeps a real 0 apart from no value.
std::optional<double> NumberArg(const Json& args, size_t i) {
  if (!args.is_array() || i >= args.size() || !args[i].is_number()) return std::nullopt;
  return args[i].get<double>();
}

// Argument 0 was already used to find the note, so [path, 4, 9, version] reports anchor 4 and head
// 9.
Json Caret(const MethodCall& m, const std::optional<Place>& at) {
  auto anchor = IntArg(m.args, 1, -1);
  auto head = IntArg(m.args, 2, -1);
  auto version = TextArg(m.args, 3);
  syncround::PresenceInNotes* presence = at ? PresenceOf(at->rt) : nullptr;
  // Both positions must be readable or the whole report is dropped. An unreadable version does not
  // drop it and is passed on as empty text.
  if (presence != nullptr && anchor.ok() && head.ok()) {
    presence->ReportPresence(at->note, *anchor, *head, version.ok() ? *version : "");
  }
  return Json();
}

Json Pointer(const MethodCall& m, const std::optional<Place>& at) {
  std::optional<double> x = NumberArg(m.args, 1), y = NumberArg(m.args, 2);
  syncround::PresenceInNotes* presence = at ? PresenceOf(at->rt) : nullptr;
  // The test is whether x and y are there, not whether they are nonzero, so a pointer at 0, 0 is
  // still reported. With [path, 0.25, "0.5"] the second is text, and nothing is sent.
  if (presence != nullptr && x && y)
    presence->ReportCursor(at->note, *x, *y, host_args::Texts(m.args, 3));
  return Json();
}

// The plain and the Shared forms differ only in how the note is found, by path or by id; a change
// in Caret or Pointer reaches both.
base::Result<Json> ReportPresence(const MethodCall& m) { return Caret(m, ByPath(m)); }
base::Result<Json> ReportSharedPresence(const MethodCall& m) { return Caret(m, ByID(m)); }
base::Result<Json> ReportCursor(const MethodCall& m) { return Pointer(m, ByPath(m)); }
base::Result<Json> ReportSharedCursor(const MethodCall& m) { return Pointer(m, ByID(m)); }

// No note is named: the clearing applies to the presence record of the calling vault as a whole,
// and does nothing while that is not open.
base::Result<Json> ClearCursor(const MethodCall& m) {
  if (syncround::PresenceInNotes* presence = PresenceOf(m.svc.Rt(m.call))) presence->ClearCursor();
  return Json();
}

base::Result<Json> LeavePresence(const MethodCall& m) {
  if (syncround::PresenceInNotes* presence = PresenceOf(m.svc.Rt(m.call)))
    presence->LeavePresence();
  return Json();
}

// The peers on the note, with their carets in this device's copy of it.
Json Present(const std::optional<Place>& at) {
  // No note found answers null, while a note whose vault has no presence record at the moment
  // answers an empty list.
  if (!at) return Json();
  Json peers = Json::array();
  syncround::PresenceInNotes* presence = PresenceOf(at->rt);
  if (presence == nullptr) return peers;
  for (const syncround::PresenceInfo& p : presence->NotePresence(at->note)) {
    peers.push_back({{"user", p.user},
                     {"device", p.device},
                     {"name", p.name},
                     {"claimed", p.claimed},
                     {"anchor", p.anchor},
                     {"head", p.head}});
  }
  return peers;
}

base::Result<Json> NotePresence(const MethodCall& m) { return Present(ByPath(m)); }
base::Result<Json> SharedNotePresence(const MethodCall& m) { return Present(ByID(m)); }
// The people the note concerns; an empty list where there is no note.
base::Result<Json> People(const std::optional<Place>& at) {
  // The shared pointer keeps the coordinator alive until the people have been gathered, even if
  // the vault closes meanwhile.
  std::shared_ptr<reconcile::Coordinator> c = at ? at->rt->Coordinator() : nullptr;
  if (c == nullptr) return Json::array();
  return PageJson(membership::MentionPeople(*c).NotePeople(at->note));
}

base::Result<Json> NotePeople(const MethodCall& m) { return People(ByPath(m)); }
base::Result<Json> SharedNotePeople(const MethodCall& m) { return People(ByID(m)); }
base::Result<Json> PresencePeers(const MethodCall& m) {
  syncround::PresenceInNotes* presence = PresenceOf(m.svc.Rt(m.call));
  // A vault without a presence record counts as having 0 peers, so the answer is a number in
  // either case.
  return Json(presence != nullptr ? presence->PresencePeers() : 0);
}

base::Result<Json> PresenceSettings(const MethodCall&) {
  const AppConfig c = LoadAppConfig();
  // The config stores refusals and the caller sees permissions, so both are inverted:
  // no_publish_cursor true answers publish false.
  return Json{{"publish", !c.no_publish_cursor}, {"show", !c.no_remote_cursors}};
}

base::Result<Json> SetPresenceSettings(const MethodCall& m) {
  // Both arguments are read before anything is stored, so an unreadable second one cannot leave
  // the first half applied.
  TAVRY_ASSIGN_OR_RETURN(bool publish, BoolArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool show, BoolArg(m.args, 1));
  SetPresencePrefs(publish, show);
  // Open vaults hold their own publish state, so each is told now. Those without a presence record
  // are skipped, and show is not passed to them.
  for (const RuntimePtr& rt : m.svc.AllRuntimes()) {
    if (syncround::PresenceInNotes* presence = PresenceOf(rt))
      presence->SetPublishPresence(publish);
  }
  return Json();
}

// Each row ties a method name to its function; a handler without a row here is not in the list
// that PresenceMethods gives out.
constexpr MethodEntry kPresenceMethods[] = {
    {"ReportPresence", ReportPresence, {}},
    {"ReportSharedPresence", ReportSharedPresence, {}},
    {"ReportCursor", ReportCursor, {}},
    {"ReportSharedCursor", ReportSharedCursor, {}},
    {"ClearCursor", ClearCursor, {}},
    {"LeavePresence", LeavePresence, {}},
    {"NotePresence", NotePresence, {}},
    {"SharedNotePresence", SharedNotePresence, {}},
    {"NotePeople", NotePeople, {}},
    {"SharedNotePeople", SharedNotePeople, {}},
    {"PresencePeers", PresencePeers, {}},
    {"PresenceSettings", PresenceSettings, {}},
    {"SetPresenceSettings", SetPresenceSettings, {}},
};

}  // namespace

// The span only views the table and copies nothing. The table has static storage, so the view
// stays valid for the whole run.
std::span<const MethodEntry> PresenceMethods() { return kPresenceMethods; }

}  // namespace tavry
