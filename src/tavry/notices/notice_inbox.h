// A vault's inbox of notices for this person as the program's windows, tray and banners meet it,
// with the three hooks the front end sets: the inbox hook after every change, the notice hook
// with the raised notices that pass the vault's level, and the personal hook. Once the vault's
// coordinator has opened (Bind), the inbox is the coordinator's own, sealed in the vault and
// cleared with the person's other devices; before that, and for a coordinator gone, it holds the
// raised notices in memory. Until notices arrive from other people's changes, what raises them is
// the caller (and, for a run of the program under test, a file of notices).
//
//   auto inbox = InboxOf("/home/ana/Notes");
//   inbox->Bind(coordinator);
//   inbox->SetInboxHook([] { RebuildTrayMenu(); });
//   inbox->Raise({{.kind = "mention", .key = "mention:" + id, .note = id}});
//
// Thread safety: every member may be called from any thread; hooks are read and replaced
// atomically and called with no lock held.
#ifndef TAVRY_TAVRY_NOTICES_NOTICE_INBOX_H_
#define TAVRY_TAVRY_NOTICES_NOTICE_INBOX_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "reconcile/coordinator/atomic_hook.h"
#include "reconcile/coordinator/notices/inbox_state.h"
#include "reconcile/coordinator/notices/notice.h"

namespace tavry {

namespace reconcile {
class Coordinator;
}

using reconcile::Notice;

// Whether a notice of the kind passes the level: "alert" always; "reply", "share", "mention" and
// "joined" unless the level is "off"; the rest only at "all" (any unknown level).
bool PassesLevel(const std::string& kind, const std::string& level);

// Whether the text is 32 hexadecimal digits (of either case).
bool IsNoteIdHex(const std::string& text);

class NoticeInbox : public std::enable_shared_from_this<NoticeInbox> {
 public:
  // From now on the coordinator's inbox is this one; its clearings call this inbox's hooks, and
  // what its notifier raises is delivered here. The inbox must be held by a shared_ptr.
  void Bind(const std::shared_ptr<reconcile::Coordinator>& coordinator);

  // Files the notices (one per key, counts summed; those of the note on screen are dropped),
  // calls the inbox hook, then the notice hook with those that pass the level, unless none does.
  void Raise(std::vector<Notice> notices);
  // The notices to show, newest first.
  std::vector<Notice> Notices() const;
  size_t Size() const;
  // Each clears what it names and calls the inbox hook when anything went.
  void MarkSeen(const std::string& key);
  // The notices whose note lies inside the folder (vault-relative, "" for all).
  void MarkFolderSeen(const std::string& folder);
  void MarkAllSeen();
  // Files the notices, calls the inbox hook, then the notice hook with those that pass the level,
  // unless none does. What the vault's own notifier raises comes here.
  void Deliver(std::vector<Notice> notices);
  // The note on screen ("" for none): its notices leave the inbox and no more are raised for it
  // while it is shown. The comment thread of the newest removed notice that has one, else "";
  // `mention` (when given) tells whether a removed notice was a "mention".
  std::string ShowingNote(const std::string& note, bool* mention = nullptr);

  // Whether a window of the vault has focus, as the page reports it.
  void SetWindowFocused(bool focused) { window_focused_ = focused; }
  bool WindowFocused() const { return window_focused_.load(); }

  void SetNoticeHook(std::function<void(const std::vector<Notice>&)> hook) {
    notice_hook_.Set(std::move(hook));
  }
  void SetInboxHook(std::function<void()> hook) { inbox_hook_.Set(std::move(hook)); }
  // Answers the vault's notice level ("all", "mentions", "off") at each raise; "all" while none
  // is set.
  void SetLevelSource(std::function<std::string()> level) { level_.Set(std::move(level)); }
  void SetPersonalHook(std::function<void(const std::string& part)> hook) {
    personal_hook_.Set(std::move(hook));
  }

 private:
  std::shared_ptr<reconcile::Coordinator> Bound() const;
  void RemoveUnbound(const std::function<bool(const Notice&)>& drop);

  reconcile::AtomicHook<std::string()> level_;
  mutable base::Mutex mu_;
  std::weak_ptr<reconcile::Coordinator> bound_ ABSL_GUARDED_BY(mu_);
  std::string shown_ ABSL_GUARDED_BY(mu_);
  // The notices while no coordinator is bound.
  mutable reconcile::InboxState unbound_{nullptr, ""};
  std::atomic<bool> window_focused_{false};
  reconcile::AtomicHook<void(const std::vector<Notice>&)> notice_hook_;
  reconcile::AtomicHook<void()> inbox_hook_;
  reconcile::AtomicHook<void(const std::string&)> personal_hook_;
};

// The process's inbox of the vault at that root, made on first use.
std::shared_ptr<NoticeInbox> InboxOf(const std::string& root);

}  // namespace tavry

#endif  // TAVRY_TAVRY_NOTICES_NOTICE_INBOX_H_
