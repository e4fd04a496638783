// The vault's inbox of notices for the person on this device and their personal reading state:
// which version of each note they saw, when they last looked at each folder, which notices they
// cleared (and when they cleared all), and which suggested connections they dismissed. The inbox
// lives in the sealed "state/inbox.json", the personal state in "state/personal.json"; clearing a
// notice records the clear in the personal state, so the person's other devices clear it too
// when their states meet (AdoptPersonal).
//
//   Notices& notices = Notices::Of(vault);        // attached by every opening
//   notices.Add({{.kind = "reply", .key = "reply:" + hex, .note = hex, .at = now}});
//   auto rows = notices.Inbox();                  // current titles; gone notes left out
//   std::string thread = notices.MarkNoteSeen(note).thread;
//   notices.AdoptPersonal(state_from_my_laptop);
//
// Times are Unix milliseconds from the vault's sync clock.
//
// It has state files of its own, so it is a part of the vault rather than a facet of the core.
//
// Thread safety: any thread while the vault is open. The inbox's and the personal state's locks
// are leaves: note records, the view state and every hook are reached with neither held.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICES_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/notices/inbox_state.h"
#include "reconcile/coordinator/notices/notice.h"
#include "reconcile/coordinator/notices/personal_record.h"
#include "reconcile/coordinator/vault_part.h"
#include "vsync/ids/ids.h"
#include "vsync/person/personal_state.h"

namespace tavry::reconcile {

struct VaultContext;
class Coordinator;
class FoldState;

class Notices final : public VaultPart {
 public:
  using Clock = std::function<int64_t()>;
  // The vault's own: the opening attaches it ahead of the host's parts.
  static Notices& Of(const Coordinator& vault);

  // `cx` and `views` outlive the facet.
  Notices(VaultContext& cx, FoldState& views, Clock now);
  // Takes the view state's seen hooks back.
  ~Notices() override;
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // ---- The inbox ----
  // Files the notices: one per key (counts summed, new names first), newest first, the newest
  // 200 kept; saved at once. Calls no hook: the caller says when the inbox changed.
  void Add(std::vector<Notice> notices);
  // The notices to show, newest first: those of a note that is not a valid id, has no record, is
  // deleted or lies in the templates folder are left out (and kept in the file); the others carry
  // their note's current title.
  std::vector<Notice> Inbox() const;
  size_t InboxCount() const;
  // Every notice as filed, hidden ones included.
  std::vector<Notice> Filed() const;
  // Whether the inbox file is sealed for a key this device lacks (and so is never written).
  bool InboxLocked() const;

  // Clears the note's notices: whether one was a "mention", and the thread of the newest cleared
  // one that has a thread. Each clearing below calls the inbox hook and records the clears in the
  // personal state when it removed anything.
  NoteSweep MarkNoteSeen(const vsync::NoteID& note);
  void MarkNoticeSeen(const std::string& key);
  // The notices of notes inside `folder` (vault-relative, "" for the whole vault) as their paths
  // stand now.
  void MarkInboxFolderSeen(const std::string& folder);
  // Clears every notice and records now as the all-cleared time, also on an empty inbox.
  void MarkAllSeen();
  void SetInboxHook(std::function<void()> hook) { inbox_hook_.Set(std::move(hook)); }

  // ---- The personal state ----
  vsync::PersonalState Personal() const;
  // Prunes the personal state at `now`: what is older than 90 days, clears the all-cleared time
  // covers, and what names a note that is gone (not a note id, or its record deleted; a note
  // without a record is not gone). The pruned copy; the file follows at the next save.
  vsync::PersonalState PrunedPersonal(int64_t now);
  // Merges what changed here; schedules carrying when it took anything.
  void RecordPersonal(const vsync::PersonalState& changed);
  // Dismisses the suggested connection between two notes, or withdraws the dismissal.
  void DismissConnection(bool withdraw, const vsync::NoteID& a, const vsync::NoteID& b);
  // Whether the pair, in either order, is dismissed and not withdrawn.
  bool Dismissed(const vsync::NoteID& a, const vsync::NoteID& b) const;
  // Merges another device's state (without its entries dated more than 10 minutes ahead) and
  // spreads what it took: seen marks and folder times offered to the view state, notices it now
  // clears removed from the inbox, the personal hook told "seen", "folders" or "dismissed".
  // Whether it took anything; nothing taken writes nothing and calls no hook.
  bool AdoptPersonal(const vsync::PersonalState& from_device);
  // Hears "seen", "folders" or "dismissed" when adopted entries changed what the page shows.
  void SetPersonalHook(std::function<void(const std::string& part)> hook) {
    personal_hook_.Set(std::move(hook));
  }
  // Called after a recorded change, to carry the state to the person's other devices.
  void SetScheduleHook(std::function<void()> hook) { schedule_hook_.Set(std::move(hook)); }
  // Makes the view state report every new seen mark and folder visit here; once, at open.
  void InitPersonal();
  // Writes the personal state's file now when a change waits for its write (at most a second).
  void WritePersonalNow() { personal_.WriteNow(); }
  // The close writes what waits.
  void Stop() override { WritePersonalNow(); }

 private:
  // The clears of removed notices: one per clear key, through the note's latest activity.
  void PersonalCleared(const std::vector<Notice>& removed);
  // Calls the inbox hook and records the clears, when anything was removed.
  void Cleared(const std::vector<Notice>& removed);
  // The greater of the note's update time and its threads' last message; 0 without a record.
  int64_t LatestActivity(const std::string& note) const;

  VaultContext& cx_;
  FoldState& views_;
  const Clock now_;
  mutable InboxState inbox_;
  mutable PersonalRecord personal_;
  AtomicHook<void()> inbox_hook_;
  AtomicHook<void(const std::string&)> personal_hook_;
  AtomicHook<void()> schedule_hook_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTICES_H_
