// A vault's inbox of notices for this person, with the three hooks the front end sets: the
// inbox hook after every change, the notice hook with the raised notices that pass the vault's
// level, and the personal hook. Until notices arrive from other people's changes, what raises
// them is the caller (and, for a run of the program under test, a file of notices).
//
//   auto inbox = InboxOf("/home/ana/Notes");
//   inbox->SetInboxHook([] { RebuildTrayMenu(); });
//   inbox->Raise({{.kind = "mention", .key = "mention:" + id, .note = id}});
//
// Notices are held in memory for the life of the process.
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

#include "appshell/bindings.h"
#include "base/mutex.h"
#include "reconcile/coordinator/atomic_hook.h"

namespace tavry {

struct Notice {
  std::string kind;  // "mention", "reply", "comment", "suggestion", "watched", "share",
                     // "joined" or "alert"
  std::string key;   // one notice per key
  std::string note;  // 32 hex digits, or empty
  std::string title;
  std::vector<std::string> by;  // the names of the people who acted, in order
  int64_t at = 0;               // milliseconds
  int64_t count = 0;
  std::string thread, via;
  int64_t changed = 0;  // milliseconds; 0 for none
};

// {"kind", "key", "note", "title", "by", "at", "count", "thread", "via", "changed"}, the
// optional ones left out when empty.
appshell::Json ToJson(const Notice& n);
// The fields of such an object; wrong types read as empty. Never fails.
Notice NoticeFromJson(const appshell::Json& j);

// Whether a notice of the kind passes the level: "alert" always; "reply", "share", "mention" and
// "joined" unless the level is "off"; the rest only at "all" (any unknown level).
bool PassesLevel(const std::string& kind, const std::string& level);

// Whether the text is 32 hexadecimal digits (of either case).
bool IsNoteIdHex(const std::string& text);

class NoticeInbox {
 public:
  // Adds the notices (sorted by time, stably; a notice replaces the one with its key; those of
  // the note on screen are dropped), calls the inbox hook, then the notice hook with those that
  // pass the level, unless none does.
  void Raise(std::vector<Notice> notices);
  // The notices in their order, leaving out those whose note is neither empty nor a note id.
  std::vector<Notice> Notices() const;
  size_t Size() const;
  // Each removes what it names and calls the inbox hook when anything went.
  void MarkSeen(const std::string& key);
  // The notices whose note lies inside the folder; `path_of` answers a note's path ("" unknown).
  void MarkFolderSeen(const std::string& folder,
                      const std::function<std::string(const std::string& note)>& path_of);
  void MarkAllSeen();
  // The note on screen ("" for none): its notices leave the inbox and no more are raised for it
  // while it is shown. The comment thread of a removed notice, else "".
  std::string ShowingNote(const std::string& note);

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
  void RemoveIf(const std::function<bool(const Notice&)>& pred);

  reconcile::AtomicHook<std::string()> level_;
  mutable base::Mutex mu_;
  std::vector<Notice> notices_ ABSL_GUARDED_BY(mu_);
  std::string shown_ ABSL_GUARDED_BY(mu_);
  std::atomic<bool> window_focused_{false};
  reconcile::AtomicHook<void(const std::vector<Notice>&)> notice_hook_;
  reconcile::AtomicHook<void()> inbox_hook_;
  reconcile::AtomicHook<void(const std::string&)> personal_hook_;
};

// The process's inbox of the vault at that root, made on first use.
std::shared_ptr<NoticeInbox> InboxOf(const std::string& root);

}  // namespace tavry

#endif  // TAVRY_TAVRY_NOTICES_NOTICE_INBOX_H_
