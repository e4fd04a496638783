// Where a note's starting point for the vault's current key generation is recorded: the home
// scope's membership document, which every device reads before it trusts a base.
//
//   vault.history().SetHomeBases(std::make_shared<MembershipBases>(...));
//   bases.ResetHomeBase(note, cut.base, cut.heads);
//
// Thread safety: implementations are called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_HOME_BASES_H_
#define TAVRY_RECONCILE_COORDINATOR_HOME_BASES_H_

#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

class HomeBases {
 public:
  virtual ~HomeBases() = default;
  // Records the stored base `base`, covering `heads`, as the note's starting point. The
  // membership code's errors.
  virtual base::Result<void> ResetHomeBase(const vsync::NoteID& note, const vsync::Hash32& base,
                                           const vsync::Heads& heads) = 0;
};

// The stand-in while the vault holds no membership document: every device trusts the bases it
// stores, so there is nothing to record.
class NoHomeMembership : public HomeBases {
 public:
  base::Result<void> ResetHomeBase(const vsync::NoteID&, const vsync::Hash32&,
                                   const vsync::Heads&) override {
    return base::Ok();
  }
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_HOME_BASES_H_
