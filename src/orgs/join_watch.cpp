/*
 * Decides when an organisation's list is worth reading for new joins, and settles the people when
 * one shows up. WatchRealmJoins and NotePendingJoins fill one process-wide table;
 * LookForRealmJoins, run on a tick, asks RealmJoinDue whether a look is due, takes a copy from
 * RealmJoinsAwaited, and reads the list only if the watch is not armed. Each helper takes the lock
 * for itself and drops it on return, so the list read and the settling run unlocked.
 */
#include "orgs/join_watch.h"

#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_settle.h"

namespace tavry::orgs {

namespace {

// The empty invitation id: an invitation was just made on this device.
const std::string kArmed;

struct Watch {
  std::mutex mu;
  std::map<std::string, std::map<std::string, int64_t>> awaited;  // org -> invite -> added
  std::map<std::string, int64_t> looked;                          // org -> last look
};

// Allocated once and never destroyed, so a thread still ticking while the process exits finds a
// live mutex.
Watch& TheWatch() {
  static Watch* watch = new Watch;
  return *watch;
}

bool Awaited(const vsync::RealmPerson& p, int64_t now) {
  // Either half missing, member or user, keeps an invitation awaited. The age test is strict: at
  // exactly 90 days it is dropped, and an added_at of 0 is never awaited.
  return !p.Removed() && (p.member.empty() || p.user.empty()) && p.added_at != 0 &&
         now - p.added_at < kJoinAwaitedFor;
}

// Whether the list of `m` holds a tag of one of `awaited` that carries a user.
bool JoinSeen(const RealmManager& m, const vsync::Membership& mine,
              const std::set<std::string>& awaited) {
  base::Result<std::vector<ListedMember>> listed = m.ReadList(m.home());
  if (!listed.ok()) {
    base::Logf("[sync] realm: looking for who joined {}'s plan: {}", mine.owner_name,
               listed.error().Text());
    // A failed read counts as nobody seen; the look is already recorded, so the next try waits a
    // full interval.
    return false;
  }
  for (const ListedMember& entry : *listed) {
    if (!entry.tag.user.empty() && awaited.contains(entry.tag.invite)) return true;
  }
  return false;
}

}  // namespace

void WatchRealmJoins(const std::string& org) {
  Watch& w = TheWatch();
  std::lock_guard lock(w.mu);
  // Forgetting the last look makes the next RealmJoinDue say yes whatever the interval.
  w.looked.erase(org);
  std::map<std::string, int64_t> next = w.awaited[org];
  next[kArmed] = base::NowUnixMillis();
  w.awaited[org] = std::move(next);
}

void NotePendingJoins(const std::string& org, int64_t now, const vsync::RealmDoc& doc) {
  std::map<std::string, int64_t> awaited;
  for (const auto& [invite, p] : doc.people) {
    if (Awaited(p, now)) awaited[invite] = p.added_at;
  }
  Watch& w = TheWatch();
  std::lock_guard lock(w.mu);
  // The whole map is replaced, so the kArmed entry goes too, and an empty map stops the looks.
  w.awaited[org] = std::move(awaited);
}

bool RealmJoinDue(const std::string& org, int64_t now) {
  Watch& w = TheWatch();
  std::lock_guard lock(w.mu);
  auto found = w.awaited.find(org);
  if (found == w.awaited.end() || found->second.empty()) return false;
  int64_t every = kJoinLookOlder;
  for (const auto& [invite, added] : found->second) {
    // One young invitation sets the pace for all: with ages of 25 hours and 1 hour, the list is
    // due every 30 s.
    if (now - added < kJoinRecent) every = kJoinLookRecent;
  }
  if (auto last = w.looked.find(org); last != w.looked.end() && now - last->second < every) {
    return false;
  }
  // Recorded before the look happens, so a second vault's tick in the same interval gets a no.
  w.looked[org] = now;
  return true;
}

std::pair<std::set<std::string>, bool> RealmJoinsAwaited(const std::string& org) {
  Watch& w = TheWatch();
  std::lock_guard lock(w.mu);
  std::pair<std::set<std::string>, bool> out{{}, false};
  auto found = w.awaited.find(org);
  if (found == w.awaited.end()) return out;
  for (const auto& [invite, added] : found->second) {
    if (invite.empty()) {
      out.second = true;
    } else {
      out.first.insert(invite);
    }
  }
  return out;
}

void LookForRealmJoins(reconcile::PersonContext& person, const std::string& dir, int64_t now) {
  if (dir.empty()) return;
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = PersonSnapshot(person, dir);
  if (!set.ok()) return;
  for (const vsync::Membership& mine : (*set)->memberships) {
    if (mine.Ended() || (mine.role != "owner" && mine.role != "admin")) continue;
    if (!RealmJoinDue(mine.org, now)) continue;
    auto [awaited, armed] = RealmJoinsAwaited(mine.org);
    // An armed watch settles without reading the list. The mark stays until NotePendingJoins
    // replaces the map.
    if (!armed) {
      base::Result<RealmManager> m = RealmManager::Of(person, dir, mine.org);
      if (!m.ok() || !JoinSeen(*m, mine, awaited)) continue;
    }
    if (base::Result<void> settled = SettleRealmPeople(person, dir, mine); !settled.ok()) {
      base::Logf("[sync] realm: {}'s plan: {}", mine.owner_name, settled.error().Text());
    }
  }
}

}  // namespace tavry::orgs
