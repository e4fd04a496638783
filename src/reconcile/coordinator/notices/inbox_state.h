// The inbox's notices, newest first, held in memory and in the sealed "state/inbox.json" (a JSON
// array of notices). The file is read on the first use and rewritten whole by every filing and
// every removal that dropped something; a file sealed for another key is left as it is.
//
//   InboxState inbox(seal, cx.StateDir() + "/inbox.json");   // "": memory only
//   inbox.Add({notice});
//   std::vector<Notice> gone = inbox.Remove([](const Notice& n) { return n.kind == "reply"; });
//
// Thread safety: any thread; one lock guards the notices and the file, never held while a
// caller's test runs outside it.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_INBOX_STATE_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_INBOX_STATE_H_

#include <functional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/notices/notice.h"
#include "reconcile/coordinator/notices/sealed_state_file.h"

namespace tavry::reconcile {

class InboxState {
 public:
  // `seal` outlives the inbox; may be null with an empty `path`.
  InboxState(localsettings::Sealer* seal, std::string path);
  InboxState(const InboxState&) = delete;
  InboxState& operator=(const InboxState&) = delete;

  // Files the notices (FileNotices) and saves.
  void Add(std::vector<Notice> notices);
  // Drops every notice `drop` picks (called under the lock: it must not call back) and answers
  // them in their order; saves only when one was dropped.
  std::vector<Notice> Remove(const std::function<bool(const Notice&)>& drop);
  std::vector<Notice> Items();
  // Whether the file is sealed for a key this device lacks.
  bool Locked();

 private:
  void LoadLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void SaveLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  base::Mutex mu_;
  SealedStateFile file_ ABSL_GUARDED_BY(mu_);
  std::vector<Notice> items_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_INBOX_STATE_H_
