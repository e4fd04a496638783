// What the sharing lists read of one held scope, kept per scope for as long as the documents it
// came from stay the same: the listing from its membership document, and its people with their
// names from the membership and profiles documents. Listing the scopes or showing an audience
// again then neither parses a document nor verifies a signature again.
//
//   std::shared_ptr<const ScopeListing> l =
//       readings.listings.Get(scope, HeadsKey(manifest), [&] { return ListingOf(manifest); });
//
// The caller's key must change whenever what it reads does (document heads, this person, the
// founder certificates are checked from); a new key replaces the kept reading.
//
// Thread safety: Get may be called from any thread; the read runs without the lock, and of two
// reads of one scope at once the later one is kept (both are valid).
#ifndef TAVRY_MEMBERSHIP_SCOPES_AUDIENCE_READINGS_H_
#define TAVRY_MEMBERSHIP_SCOPES_AUDIENCE_READINGS_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "membership/scopes/share_records.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/scope_notes.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

// A scope as its membership document lists it.
struct ScopeListing {
  ScopeInfo info;                                     // `pending` 0: it depends on the time asked
  std::vector<notedoc::Invite> unredeemed;            // the invitations nobody came through
  std::map<std::string, notedoc::ScopeNote> carried;  // live, with a reason that holds
};

// A scope's people and the names its open invitations were given.
struct ScopePeople {
  std::vector<SharePerson> people;
  std::map<std::string, std::string> invite_names;  // by link id
  bool may_name = false;                            // this person may name people here
};

// Readings of type T, one per scope.
template <typename T>
class KeptReadings {
 public:
  std::shared_ptr<const T> Get(const vsync::ScopeID& scope, const std::string& key,
                               const std::function<T()>& read) {
    {
      base::MutexLock lock(mu_);
      auto it = kept_.find(scope);
      if (it != kept_.end() && it->second.first == key) return it->second.second;
    }
    auto fresh = std::make_shared<const T>(read());
    base::MutexLock lock(mu_);
    kept_[scope] = {key, fresh};
    return fresh;
  }

 private:
  base::Mutex mu_;
  std::map<vsync::ScopeID, std::pair<std::string, std::shared_ptr<const T>>> kept_
      ABSL_GUARDED_BY(mu_);
};

struct AudienceReadings {
  KeptReadings<ScopeListing> listings;
  KeptReadings<ScopePeople> people;
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_AUDIENCE_READINGS_H_
