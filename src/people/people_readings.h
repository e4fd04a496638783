// What the people operations read of a membership document, kept by the document's state: its
// rule table, its members as naming reads them and the invitations nobody came in through. Both
// verify every certificate of the scope, which costs far more than loading the document; the heads
// name a state exactly, so a reading made once serves every later call until the document changes.
//
//   std::shared_ptr<const ScopeReading> r = PeopleReadings::Shared().Get(doc, pinned_founder);
//   rights::PersonKeys(*r->table, person);
//
// At most kMaxReadings states are kept; past that the oldest half is dropped.
//
// Thread safety: Get may be called from any thread; documents are read outside the lock, so two
// callers meeting one new state may both read it.
#ifndef TAVRY_PEOPLE_PEOPLE_READINGS_H_
#define TAVRY_PEOPLE_PEOPLE_READINGS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/rights/rule_table.h"
#include "membership/scope_names.h"
#include "notedoc/manifest/invites.h"

namespace tavry::membership {

struct ScopeReading {
  std::shared_ptr<const rights::RuleTable> table;
  NamingMembers naming;
  std::vector<notedoc::Invite> unredeemed;  // Open(now) tells which are pending
};

class PeopleReadings {
 public:
  static constexpr size_t kMaxReadings = 512;
  // The one cache of the process: readings depend on nothing but the document and the founder.
  static PeopleReadings& Shared();

  // The reading of `doc` with certificates checked from `pinned` (the document's own founder
  // when it is not 32 bytes).
  std::shared_ptr<const ScopeReading> Get(const crdt::Doc& doc, const rights::Bytes& pinned);

 private:
  using Key = std::pair<std::string, rights::Bytes>;  // heads, pinned founder
  base::Mutex mu_;
  std::map<Key, std::pair<uint64_t, std::shared_ptr<const ScopeReading>>> by_ ABSL_GUARDED_BY(mu_);
  uint64_t next_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_PEOPLE_READINGS_H_
