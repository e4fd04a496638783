#include "reconcile/coordinator/notices/notices.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/panic.h"
#include "base/utf8.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/viewstate/view_state.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

Notices::Notices(VaultContext& cx, FoldState& views, Clock now)
    : cx_(cx),
      views_(views),
      now_(std::move(now)),
      inbox_(cx.seal.get(), cx.StateDir() + "/inbox.json"),
      personal_(cx.seal.get(), cx.StateDir() + "/personal.json",
                [&cx](std::chrono::milliseconds delay, std::function<void()> fn) {
                  cx.timers.Start(delay, std::move(fn));
                }) {}

Notices& Notices::Of(const Coordinator& vault) {
  Notices* notices = vault.Find<Notices>();
  if (notices == nullptr) throw base::Panic("reconcile: the vault was opened without its notices");
  return *notices;
}

Notices::~Notices() { views_.SetSeenHooks(nullptr, nullptr); }

namespace {

// Names and titles come from other people's changes; the file holds only text it can write.
void ValidText(std::string& s) {
  if (!base::ValidUTF8(s)) s = base::ToValidUTF8(s);
}

}  // namespace

void Notices::Add(std::vector<Notice> notices) {
  for (Notice& n : notices) {
    // Notes are matched by their lower-case text when cleared.
    if (auto id = vsync::ParseNoteIDHex(n.note)) n.note = vsync::NoteHex(*id);
    for (std::string* s : {&n.kind, &n.key, &n.note, &n.title, &n.thread}) ValidText(*s);
    for (std::string& s : n.by) ValidText(s);
    for (std::string& s : n.via) ValidText(s);
  }
  inbox_.Add(std::move(notices));
}

std::vector<Notice> Notices::Filed() const { return inbox_.Items(); }

bool Notices::InboxLocked() const { return inbox_.Locked(); }

std::vector<Notice> Notices::Inbox() const {
  std::vector<Notice> out = inbox_.Items();
  std::shared_ptr<const std::string> templates = cx_.templates_folder.load();
  const std::string inside = templates && !templates->empty() ? *templates + "/" : "";
  std::erase_if(out, [&](Notice& n) {
    if (n.note.empty()) return false;
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(n.note);
    if (!id) return true;
    std::optional<NoteRecord> rec = cx_.states.Get(*id);
    if (!rec || rec->deleted) return true;
    const std::string path = cx_.index.PathForID(*id).value_or(rec->path);
    if (!inside.empty() && path.starts_with(inside)) return true;
    n.title = rec->title;
    return false;
  });
  return out;
}

size_t Notices::InboxCount() const { return Inbox().size(); }

void Notices::Cleared(const std::vector<Notice>& removed) {
  if (removed.empty()) return;
  inbox_hook_();
  PersonalCleared(removed);
}

NoteSweep Notices::MarkNoteSeen(const vsync::NoteID& note) {
  NoteSweep sweep(vsync::NoteHex(note));
  Cleared(inbox_.Remove(std::ref(sweep)));
  return sweep;
}

void Notices::MarkNoticeSeen(const std::string& key) {
  Cleared(inbox_.Remove([&](const Notice& n) { return n.key == key; }));
}

void Notices::MarkInboxFolderSeen(const std::string& folder) {
  std::string inside = folder;
  while (!inside.empty() && inside.back() == '/') inside.pop_back();
  if (!inside.empty()) inside += '/';
  std::set<std::string> keys;
  for (const Notice& n : inbox_.Items()) {
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(n.note);
    if (!id) continue;
    std::optional<std::string> path = cx_.index.PathForID(*id);
    if (path && path->starts_with(inside)) keys.insert(n.key);
  }
  if (keys.empty()) return;
  Cleared(inbox_.Remove([&](const Notice& n) { return keys.contains(n.key); }));
}

void Notices::MarkAllSeen() {
  if (!inbox_.Remove([](const Notice&) { return true; }).empty()) inbox_hook_();
  vsync::PersonalState all;
  all.all_cleared_at = now_();
  RecordPersonal(all);
}

int64_t Notices::LatestActivity(const std::string& note) const {
  std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(note);
  std::optional<NoteRecord> rec = id ? cx_.states.Get(*id) : std::nullopt;
  if (!rec) return 0;
  int64_t latest = rec->updated_at;
  for (const ThreadRecord& t : rec->threads) latest = std::max(latest, t.last_at);
  return latest;
}

void Notices::PersonalCleared(const std::vector<Notice>& removed) {
  const int64_t now = now_();
  vsync::PersonalState clears;
  for (const Notice& n : removed) {
    int64_t through = n.at;
    if (!n.note.empty()) {
      through = std::max(n.changed, LatestActivity(n.note));
      if (through == 0) through = n.at;
    }
    auto [it, added] = clears.cleared.try_emplace(ClearKey(n), vsync::Clear{through, now});
    if (!added && it->second.through < through) it->second.through = through;
  }
  RecordPersonal(clears);
}

vsync::PersonalState Notices::Personal() const { return personal_.State(); }

namespace {

// The note ids that a state names: its seen marks, its note clears and both sides of its pairs.
std::set<std::string> NamedNotes(const vsync::PersonalState& s) {
  std::set<std::string> named;
  for (const auto& [note, mark] : s.seen) named.insert(note);
  for (const auto& [key, clear] : s.cleared) {
    if (key.starts_with("note:")) named.insert(key.substr(5));
  }
  for (const auto& [pair, dismissal] : s.dismissed) {
    if (pair.size() != 65) continue;
    named.insert(pair.substr(0, 32));
    named.insert(pair.substr(33));
  }
  return named;
}

}  // namespace

vsync::PersonalState Notices::PrunedPersonal(int64_t now) {
  // The records are read first: the personal state's lock reaches no other.
  std::set<std::string, std::less<>> deleted;
  for (const std::string& note : NamedNotes(personal_.State())) {
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(note);
    std::optional<NoteRecord> rec = id ? cx_.states.Get(*id) : std::nullopt;
    if (rec && rec->deleted) deleted.insert(note);
  }
  return personal_.Prune(now, [&](std::string_view note) {
    return !vsync::ParseNoteIDHex(note) || deleted.contains(note);
  });
}

void Notices::RecordPersonal(const vsync::PersonalState& changed) {
  if (changed.Empty()) return;
  if (personal_.Merge(changed).Any()) schedule_hook_();
}

void Notices::DismissConnection(bool withdraw, const vsync::NoteID& a, const vsync::NoteID& b) {
  const std::string pair = PairKey(vsync::NoteHex(a), vsync::NoteHex(b));
  // A merge takes the later of two records, so a change of mind within the same millisecond
  // must still come later.
  int64_t at = now_();
  if (std::optional<vsync::Dismissal> last = personal_.DismissalOf(pair); last && last->at >= at) {
    at = last->at + 1;
  }
  vsync::PersonalState s;
  s.dismissed[pair] = vsync::Dismissal{at, withdraw};
  RecordPersonal(s);
}

bool Notices::Dismissed(const vsync::NoteID& a, const vsync::NoteID& b) const {
  std::optional<vsync::Dismissal> d =
      personal_.DismissalOf(PairKey(vsync::NoteHex(a), vsync::NoteHex(b)));
  return d && !d->gone;
}

bool Notices::AdoptPersonal(const vsync::PersonalState& from_device) {
  const int64_t now = now_();
  // Copied only in the rare case of a clock running ahead.
  std::optional<vsync::PersonalState> trimmed;
  if (AnyAhead(from_device, now)) trimmed = TakenAt(from_device, now);
  const vsync::PersonalState& in = trimmed ? *trimmed : from_device;
  const vsync::PersonalChange change = personal_.Merge(in);
  if (!change.Any()) return false;
  bool seen = false;
  // The keys taken are in.seen's own, in the same order.
  auto mark = in.seen.begin();
  for (const std::string& key : change.seen) {
    while (mark->first != key) ++mark;
    std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(key);
    if (id && views_.AdoptSeen(*id, mark->second.version, mark->second.through, mark->second.at)) {
      seen = true;
    }
  }
  if (seen) personal_hook_("seen");
  bool folders = false;
  for (const std::string& key : change.folders) {
    if (views_.AdoptFolderSeen(key, in.folders.at(key))) folders = true;
  }
  if (folders) personal_hook_("folders");
  if (!change.cleared.empty() || change.all_cleared) {
    const vsync::PersonalState now_cleared = personal_.State();
    if (!inbox_.Remove([&](const Notice& n) { return ClearedBy(n, now_cleared); }).empty()) {
      inbox_hook_();
    }
  }
  if (!change.dismissed.empty()) personal_hook_("dismissed");
  return true;
}

void Notices::InitPersonal() {
  views_.SetSeenHooks(
      [this](const vsync::NoteID& note, const std::string& version, int64_t through, int64_t at) {
        vsync::PersonalState s;
        s.seen[vsync::NoteHex(note)] = vsync::SeenMark{version, through, at};
        RecordPersonal(s);
      },
      [this](const std::string& folder, int64_t at) {
        vsync::PersonalState s;
        s.folders[folder] = at;
        RecordPersonal(s);
      });
}

}  // namespace tavry::reconcile
