// Turns what other people do in the vault into notices for the person at this device. Notes that
// arrive changed from other devices are batched; a flush comes a quiet spell after the last one
// (60 s) but never later than a ceiling after the first (300 s), or 5 s and 30 s when notices are
// fast. Each flushed note is compared with a snapshot of how it looked when last examined, so
// that only what is new raises anything: a new mention, a reply in a thread this person took
// part in, a new comment or suggestion on a watched note, a changed body of a watched note. On a
// device that never held the vault, notices stay muted until it has caught up, so that the
// first download raises nothing.
//
//   Notifier& n = Notifier::Of(vault);        // attached by every opening
//   n.SetFastNotices(true);
//   n.NoteRemote(note);                       // from the arrival of another device's change
//   n.FlushNow();                             // what the timer does when it fires
//
// Everything it keeps lives in memory; an opening starts from a fresh baseline.
//
// Thread safety: any thread. The lock is a leaf: records, names, heads and every hook are
// reached with it released.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTIFIER_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTIFIER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/notices/comment_news.h"
#include "reconcile/coordinator/notices/notice.h"
#include "reconcile/coordinator/vault_part.h"
#include "reconcile/notestate/note_record.h"
#include "reconcile/notestate/note_states.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Coordinator;
struct VaultContext;

// How long after changes a flush comes.
struct NotifyPacing {
  std::chrono::milliseconds quiet;    // after the last change of a batch
  std::chrono::milliseconds ceiling;  // at the latest, after its first
};
inline constexpr NotifyPacing kNormalPacing{std::chrono::seconds(60), std::chrono::seconds(300)};
inline constexpr NotifyPacing kFastPacing{std::chrono::seconds(5), std::chrono::seconds(30)};

// What the notifier reads of the vault. Every member must be set.
struct NotifierSources {
  std::function<int64_t()> now;  // Unix ms
  // (Re)arms the one flush timer to fire after the delay; its firing calls Flush.
  std::function<void(std::chrono::milliseconds)> arm;
  std::function<std::optional<NoteRecord>(const vsync::NoteID&)> record;
  std::function<RecordMap()> records;
  // Every id this person is known under in the vault (SetSelfIDs may replace it).
  std::function<std::set<std::string>()> self_ids;
  // Sorted ids of the authors of the note's current heads that are not in the set.
  std::function<std::vector<std::string>(const std::set<std::string>&, const vsync::NoteID&)>
      others_at_heads;
  // Sorted distinct agent clients in the provenance of the note's current heads.
  std::function<std::vector<std::string>(const vsync::NoteID&)> clients_at_heads;
  // The person's display name in the scopes that carry the note; "" when none is known.
  std::function<std::string(const std::string& id, const vsync::NoteID&)> name_of;
  std::function<bool(const vsync::NoteID&)> watched;
  std::function<bool()> window_focused;
  std::function<std::string()> templates_folder;  // "" when the vault has none
  // Files the notices into the inbox and tells the front end.
  std::function<void(std::vector<Notice>)> file;
};

class Notifier final : public VaultPart {
 public:
  // The vault's own: the opening attaches it.
  static Notifier& Of(const Coordinator& vault);

  explicit Notifier(NotifierSources sources) : src_(std::move(sources)) {}

  void SetFastNotices(bool fast) { pacing_.store(fast ? &kFastPacing : &kNormalPacing); }
  // A note arrived changed from another device: it joins the batch and the timer moves.
  void NoteRemote(const vsync::NoteID& note);
  // This device committed the note: its own change is never news.
  void ObserveLocalCommit(const vsync::NoteID& note);
  // Takes every note as it stands now as seen; `muted` holds notices back until Unmute.
  void Baseline(bool muted);
  // Ends muting, taking the batch gathered meanwhile as seen without notices.
  void Unmute();
  bool Muted() const;
  // Examines the batch and raises what it holds; the timer's work, or a caller's at once.
  void Flush();
  // Sorts the notices newest first (stable) and hands them to the inbox.
  void Raise(std::vector<Notice> notices);
  // The note on screen (all zero for none): while a window has focus its changes are no news.
  void SetShowing(const vsync::NoteID& note);
  // Replaces where raised notices go (the program's inbox, which also shows banners).
  void SetFileHook(std::function<void(std::vector<Notice>)> hook) {
    file_hook_.Set(std::move(hook));
  }
  // Replaces where this person's ids come from (the membership's, which knows every scope). The
  // notes that mention the new set now count as mentioning them already, so that an old mention
  // raises nothing.
  void SetSelfIDs(std::function<std::set<std::string>()> ids);
  std::set<std::string> SelfIDs() const;

  // Whether a scope refresh ran before this one since the opening (the first one's scopes are
  // not news); marks this one as run.
  bool ScopesListed() { return scopes_listed_.exchange(true); }

  // A known name of the id in the scopes that carry the note, else its short id.
  std::string DisplayName(const std::string& id, const vsync::NoteID& note) const;
  // One name per id, in order, as a notice shows it: a known name with the short id after it,
  // else the short id.
  std::vector<std::string> NamesFor(const std::vector<std::string>& ids,
                                    const vsync::NoteID& note) const;

 private:
  // The note's notice, when it makes one; moves its snapshot and mention mark either way.
  std::optional<Notice> Examine(const vsync::NoteID& note, const std::set<std::string>& self,
                                bool focused, const vsync::NoteID& showing);
  // Records the note's look now; its previous snapshot, when there was one.
  std::optional<NoteSnap> Look(const vsync::NoteID& note, const std::optional<NoteRecord>& rec,
                               bool mentions_me, bool& was_mentioned);
  Notice Fill(const NoticeChoice& choice, const vsync::NoteID& note, const NoteRecord& rec);

  const NotifierSources src_;
  std::atomic<const NotifyPacing*> pacing_{&kNormalPacing};
  std::atomic<bool> scopes_listed_{false};
  AtomicHook<void(std::vector<Notice>)> file_hook_;
  AtomicHook<std::set<std::string>()> self_hook_;
  mutable base::Mutex mu_;
  std::set<vsync::NoteID> pending_ ABSL_GUARDED_BY(mu_);
  int64_t first_ ABSL_GUARDED_BY(mu_) = 0;
  std::map<vsync::NoteID, bool> mentioned_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::NoteID, NoteSnap> seen_ ABSL_GUARDED_BY(mu_);
  bool baselined_ ABSL_GUARDED_BY(mu_) = false;
  bool muted_ ABSL_GUARDED_BY(mu_) = false;
  vsync::NoteID showing_ ABSL_GUARDED_BY(mu_){};
};

// The sources of the open vault's notifier; its timer fires a flush as a background task.
NotifierSources VaultNotifierSources(VaultContext& cx, Coordinator& vault);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_NOTIFIER_H_
