// Which held scopes carry a note, and what a carrying scope grants its members there. A scope
// counts as carrying a note only when someone who may write the note set it up: for a note of
// this vault its founder is a certified home member whose role at the note is writer or above;
// for a note another vault owns through scope S, it is S itself or a scope whose founder is a
// certified member of S of writer or above. Any other held scope whose document lists the note
// is passed over (logged once per scope and note): its founder could otherwise make this device
// accept their writes to the note, or sign a home note under a foreign identity.
//
//   Carriers& carriers = SharedScopes::Of(vault)->carriers();
//   for (const vsync::ScopeID& s : carriers.ScopesCarrying(note)) ...
//   std::string role = carriers.ScopeGrantFor(scope, note, member_hex);   // "" for none
//
// The live notes and founder of each scope's document are kept while its heads stay the same,
// so the frequent questions (signing, authorising arrivals) read no document twice.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_SHARING_CARRIERS_H_
#define TAVRY_SHARING_CARRIERS_H_

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "membership/rights/rule_table.h"
#include "membership/rights/rules_cache.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

// The scope that owns the note when that scope belongs to another vault; none for a note of this
// vault (owned by the home or by a scope this vault holds for itself).
std::optional<vsync::ScopeID> ForeignOwnerOf(reconcile::Coordinator& vault,
                                             const vsync::NoteID& note);

class Carriers {
 public:
  // REQUIRES: `vault` has the home rights attached, and outlives this value.
  explicit Carriers(reconcile::Coordinator& vault);
  Carriers(const Carriers&) = delete;
  Carriers& operator=(const Carriers&) = delete;

  // The held scopes whose membership document records the note live, counting or not; a scope
  // whose document cannot be read is left out. No order.
  std::vector<vsync::ScopeID> Listing(const vsync::NoteID& note);
  // Those of them that count as carrying the note. No order.
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note);
  // The founder's current role at the note when that lets the scope count ("writer" or above);
  // "" when the scope does not count, its founder is removed or the rules cannot tell.
  std::string FounderRole(const vsync::ScopeID& scope, const vsync::NoteID& note);
  // The certified role of `member` (32 hex digits) in the scope, lowered to the founder's
  // current role at the note; "" when the scope does not count or the member holds no role.
  std::string ScopeGrantFor(const vsync::ScopeID& scope, const vsync::NoteID& note,
                            const std::string& member);

 private:
  // What one state of a scope's document says for these questions.
  struct Listed {
    std::vector<crdt::ChangeHash> heads;
    std::set<vsync::NoteID> live;
    std::vector<uint8_t> founder;  // empty unless 32 bytes
  };
  // What the founder's role is judged against, read once per question about a note.
  struct Judged {
    std::optional<vsync::ScopeID> foreign;  // the owner, for another vault's note
    // The home's, or the owner's when this device holds that scope.
    std::shared_ptr<const membership::rights::RuleTable> rules;
  };
  static std::shared_ptr<const Listed> Read(const crdt::Doc& doc);
  std::shared_ptr<const Listed> ListedIn(const vsync::ScopeID& scope);
  // Every held scope whose document can be read, in id order, with what it lists.
  std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const Listed>>> ListedAll();
  Judged JudgedFor(const vsync::NoteID& note);
  std::string FounderRoleIn(const Listed& listed, const vsync::ScopeID& scope,
                            const vsync::NoteID& note, const Judged& judged);
  // The rule table of a shared scope's document, built once per state; null when unreadable.
  std::shared_ptr<const membership::rights::RuleTable> TableOf(const vsync::ScopeID& scope);
  void PassOver(const vsync::ScopeID& scope, const vsync::NoteID& note);

  reconcile::Coordinator& vault_;
  vsync::DocStore& docs_;
  base::Mutex mu_;
  std::map<vsync::ScopeID, std::shared_ptr<const Listed>> listed_ ABSL_GUARDED_BY(mu_);
  std::map<vsync::ScopeID, std::shared_ptr<membership::rights::RulesCache>> tables_
      ABSL_GUARDED_BY(mu_);
  std::set<std::pair<vsync::ScopeID, vsync::NoteID>> passed_over_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_CARRIERS_H_
