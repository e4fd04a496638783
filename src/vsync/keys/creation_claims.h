// The notes this device is making under a scope other than the home, named before their first
// chunk is sealed. A note created in a folder whose notes a scope owns is filed under that scope
// here at once, so the chunks written before the scope set names its owner are sealed with the
// scope's key too; the claim gives way as soon as an installed scope set names the note's owner.
//
//   claims.Claim(note, scope);          // before the note's first commit
//   claims.Settle(set->owner);          // with every installed set
//
// Thread safety: every method may be called from any thread; Find costs one atomic load while
// no claim is open.
#ifndef TAVRY_VSYNC_KEYS_CREATION_CLAIMS_H_
#define TAVRY_VSYNC_KEYS_CREATION_CLAIMS_H_

#include <atomic>
#include <map>
#include <optional>

#include "base/mutex.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class CreationClaims {
 public:
  void Claim(const NoteID& note, const ScopeID& scope);
  void Drop(const NoteID& note);
  // The scope the note is claimed for, while its claim is open.
  std::optional<ScopeID> Find(const NoteID& note) const;
  // Closes the claims of the notes `owners` names an owner for.
  void Settle(const std::map<NoteID, ScopeID>& owners);
  // `owners` with every open claim of a note it does not name.
  std::map<NoteID, ScopeID> Over(std::map<NoteID, ScopeID> owners) const;

 private:
  mutable base::Mutex mu_;
  std::map<NoteID, ScopeID> open_ ABSL_GUARDED_BY(mu_);
  std::atomic<bool> any_{false};
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_CREATION_CLAIMS_H_
