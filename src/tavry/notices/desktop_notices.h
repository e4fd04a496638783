// Notices turned into desktop notifications: each raised batch of a vault becomes its banners,
// each posted on a task of its own under an id that names the vault, and a click on one opens
// its note (or hands its link to the deep-link queue).
//
//   SetNoticeActions({.open_note = ..., .deliver_link = DeliverDeepLink});   // at start-up
//   InstallNotices(svc, rt);            // once the runtime's coordinator has opened
//
// Notifications stay off until the actions are set; the first post then starts the service, and
// its outcome holds for the life of the process. The last 200 posted ids keep their targets.
//
// Thread safety: every function may be called from any thread.
#ifndef TAVRY_TAVRY_NOTICES_DESKTOP_NOTICES_H_
#define TAVRY_TAVRY_NOTICES_DESKTOP_NOTICES_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "tavry/host/vault_service.h"
#include "tavry/notices/notice_banners.h"

namespace tavry {

inline constexpr size_t kNoticeTargetsKept = 200;

struct NoticeTarget {
  std::string root;  // the vault folder
  std::string rel;   // the note's vault-relative path; may be empty
  std::string url;   // the note's deep link; may be empty
  friend bool operator==(const NoticeTarget&, const NoticeTarget&) = default;
};

// Where clicks go, by banner id as posted: the newest `limit` ids, an id posted again replacing
// its target and counting as new.
class NoticeTargets {
 public:
  explicit NoticeTargets(size_t limit = kNoticeTargetsKept) : limit_(limit) {}
  void Store(const std::string& id, NoticeTarget target);
  std::optional<NoticeTarget> Find(const std::string& id) const;

 private:
  const size_t limit_;
  mutable base::Mutex mu_;
  std::map<std::string, NoticeTarget> targets_ ABSL_GUARDED_BY(mu_);
  std::deque<std::string> order_ ABSL_GUARDED_BY(mu_);  // oldest first
};

struct NoticeActions {
  // Brings the vault's window forward (opening it when needed) and opens the note there when the
  // path is not empty; moves to the main thread itself.
  std::function<void(const std::string& root, const std::string& path)> open_note;
  std::function<void(const std::string& link)> deliver_link;
  // Redraws what shows the inboxes' counts outside the page (the tray menu).
  std::function<void()> inbox_changed;
};
void SetNoticeActions(NoticeActions actions);

// Starts the notification service on the first call after the actions were set; whether
// notifications can be shown.
bool StartDesktopNotices();
// Posts one notification on a task of its own and returns at once.
void PostNotice(const std::string& root, const std::string& path, const std::string& link,
                const Banner& banner);
// What a click does: the open-note action with the note (or no link), else the link.
void OpenNoticeTarget(const std::string& root, const std::string& path, const std::string& link);

// "<8 hex digits of the vault id>:" and the banner's id; "00000000" without a vault id.
std::string PostedNoticeId(const std::optional<vsync::VaultID>& vault, const std::string& id);

// The vault's notice level in its local settings: "mentions" or "off" when stored so, else "all".
std::string NotifyLevelOf(const RuntimePtr& rt);

// The runtime's raised notices as notifications, unless a window of its vault has focus and
// notifyInFront is off.
void RaiseNotices(const RuntimePtr& rt, const std::vector<Notice>& notices);
// The inbox's three hooks for the runtime: notices raised, "inbox:changed" with the tray menu
// rebuilt, and "personal:changed"; its notices paced as the fast-sync choice stored says.
void InstallNotices(VaultService& svc, const RuntimePtr& rt);
// Paces the notices of every open vault fast (5 s quiet, 30 s at the latest) or normally.
void SetFastNotices(const VaultService& svc, bool fast);

}  // namespace tavry

#endif  // TAVRY_TAVRY_NOTICES_DESKTOP_NOTICES_H_
