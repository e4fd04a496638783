/*
 * Keeps a vault's notices and tells the front end about them through hooks. Each operation asks
 * Bound for the coordinator and works on its inbox when there is one, or on the in-memory unbound_
 * otherwise. Raise filters out the note on screen and passes on to Deliver, which files the batch,
 * calls the inbox hook and then hands on what the level lets through. ShowingNote sets the note
 * that Raise filters by. mu_ guards just bound_ and shown_, and is released before hooks run.
 */
#include "tavry/notices/notice_inbox.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "base/hex_digit.h"
#include "base/mutex.h"
#include "people/mention_people.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notices/notices.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/records/watch_list.h"
#include "vsync/ids/note_ids.h"

namespace tavry {

bool PassesLevel(const std::string& kind, const std::string& level) {
  if (kind == "alert") return true;
  if (kind == "reply" || kind == "share" || kind == "mention" || kind == "joined") {
    return level != "off";
  }
  // Comments, suggestions, watched notes and unknown kinds end here. A "comment" at "mentions"
  // fails, while an unrecognised level passes it as "all" would.
  return level != "off" && level != "mentions";
}

bool IsNoteIdHex(const std::string& text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return base::HexDigitValue(c) >= 0; });
}

void NoticeInbox::Bind(const std::shared_ptr<reconcile::Coordinator>& coordinator) {
  // The hooks hold the inbox weakly, so they do not keep it alive. On an inbox not owned by a
  // shared_ptr this pointer is empty and the hooks silently do nothing.
  std::weak_ptr<NoticeInbox> self = weak_from_this();
  reconcile::Notices::Of(*coordinator).SetInboxHook([self] {
    if (auto inbox = self.lock()) inbox->inbox_hook_();
  });
  reconcile::Notices::Of(*coordinator).SetPersonalHook([self](const std::string& part) {
    if (auto inbox = self.lock()) inbox->personal_hook_(part);
  });
  reconcile::Notifier& notifier = reconcile::Notifier::Of(*coordinator);
  notifier.SetFileHook([self](std::vector<Notice> notices) {
    if (auto inbox = self.lock()) inbox->Deliver(std::move(notices));
  });
  // The membership knows every id this person goes by in the vault's scopes.
  std::weak_ptr<reconcile::Coordinator> vault = coordinator;
  notifier.SetSelfIDs([vault]() -> std::set<std::string> {
    auto c = vault.lock();
    if (!c) return {};
    std::vector<std::string> ids = membership::MentionPeople(*c).AllSelfIDs();
    std::set<std::string> own = c->watches().SelfIDs(vsync::NoteID{});
    own.insert(ids.begin(), ids.end());
    return own;
  });
  base::MutexLock lock(mu_);
  // Set last, so calls that reach the coordinator through Bound find its hooks in place.
  bound_ = coordinator;
}

std::shared_ptr<reconcile::Coordinator> NoticeInbox::Bound() const {
  base::MutexLock lock(mu_);
  // Null before Bind and again once the coordinator is gone, which sends callers back to unbound_.
  // Otherwise the returned pointer keeps it alive during the call.
  return bound_.lock();
}

void NoticeInbox::Raise(std::vector<Notice> notices) {
  {
    base::MutexLock lock(mu_);
    std::erase_if(notices, [&](const Notice& n) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      // The check for empty matters: alerts and other notices without a note have an empty id and
      // would all match when no note is on screen.
      return !shown_.empty() && n.note == shown_;
    });
  }
  Deliver(std::move(notices));
}

void NoticeInbox::Deliver(std::vector<Notice> notices) {
  if (notices.empty()) return;
  if (auto c = Bound()) {
    reconcile::Notices::Of(*c).Add(notices);
  } else {
    unbound_.Add(notices);
  }
  inbox_hook_();
  auto level_fn = level_.Get();
  const std::string level = level_fn ? (*level_fn)() : "all";
  // Filtered after filing, so the level silences banners but not the inbox. At "mentions", a
  // "watched" and a "reply" are both filed and the hook gets just the reply.
  std::erase_if(notices, [&](const Notice& n) { return !PassesLevel(n.kind, level); });
  if (!notices.empty()) notice_hook_(notices);
}

std::vector<Notice> NoticeInbox::Notices() const {
  if (auto c = Bound()) return reconcile::Notices::Of(*c).Inbox();
  std::vector<Notice> out = unbound_.Items();
  std::erase_if(out, [](const Notice& n) { return !n.note.empty() && !IsNoteIdHex(n.note); });
  return out;
}

// Counts the filtered list, so the number agrees with what Notices shows.
size_t NoticeInbox::Size() const { return Notices().size(); }

void NoticeInbox::RemoveUnbound(const std::function<bool(const Notice&)>& drop) {
  if (!unbound_.Remove(drop).empty()) inbox_hook_();
}

void NoticeInbox::MarkSeen(const std::string& key) {
  if (auto c = Bound()) return reconcile::Notices::Of(*c).MarkNoticeSeen(key);
  RemoveUnbound([&](const Notice& n) { return n.key == key; });
}

void NoticeInbox::MarkFolderSeen(const std::string& folder) {
  // Without the vault's index no note has a path to lie inside the folder.
  if (auto c = Bound()) reconcile::Notices::Of(*c).MarkInboxFolderSeen(folder);
}

void NoticeInbox::MarkAllSeen() {
  if (auto c = Bound()) return reconcile::Notices::Of(*c).MarkAllSeen();
  RemoveUnbound([](const Notice&) { return true; });
}

std::string NoticeInbox::ShowingNote(const std::string& note, bool* mention) {
  std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(note);
  // Parsing and printing again gives one spelling of the id; text that does not parse is kept as
  // it is.
  const std::string hex = id ? vsync::NoteHex(*id) : note;
  {
    base::MutexLock lock(mu_);
    shown_ = hex;
  }
  std::shared_ptr<reconcile::Coordinator> c = Bound();
  // The notifier delivers straight to Deliver, past the check in Raise, so it has to be told
  // separately.
  if (c) reconcile::Notifier::Of(*c).SetShowing(id.value_or(vsync::NoteID{}));
  reconcile::NoteSweep sweep(hex);
  // Returns after the updates above, so leaving a note still takes effect. *mention is left as the
  // caller set it.
  if (hex.empty()) return "";
  if (c) {
    if (id) sweep = reconcile::Notices::Of(*c).MarkNoteSeen(*id);
  } else {
    // std::function copies its target, so without std::ref the findings would land in a copy and
    // be lost to the lines below.
    RemoveUnbound(std::ref(sweep));
  }
  if (mention != nullptr) *mention = sweep.mention;
  return sweep.thread;
}

std::shared_ptr<NoticeInbox> InboxOf(const std::string& root) {
  // Never destroyed: tasks still running at exit may ask for an inbox.
  static auto* mu = new std::mutex;
  static auto* inboxes = new std::map<std::string, std::shared_ptr<NoticeInbox>>;
  std::lock_guard<std::mutex> lock(*mu);
  // The root is compared as text, so two spellings of one folder get two inboxes. Holding the lock
  // over lookup and creation gives simultaneous first callers the same one.
  auto& slot = (*inboxes)[root];
  if (!slot) slot = std::make_shared<NoticeInbox>();
  return slot;
}

}  // namespace tavry
