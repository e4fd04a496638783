// An owner's device hands every other owner the organisation's current generation: an owner
// envelope (the generation's seed and names) sealed to that owner's box key and left at the home
// node for their member key. Only owners the membership service lists receive one, as the
// owners' part records them ("owners"); a role in the people document is not enough, since
// admins write the document too. The owners' part remembers the generation handed to each
// (`enveloped`), so each owner gets each generation once.
//
//   bool settled = SettleOwnerEnvelopes(owner, doc);   // after reading the people document
//
// Thread safety: any thread; no lock is held.
#ifndef TAVRY_ORGS_OWNER_ENVELOPES_H_
#define TAVRY_ORGS_OWNER_ENVELOPES_H_

#include "orgs/realm_manager.h"

namespace tavry::orgs {

// Hands the current generation to every listed owner of `doc` but this one who is not removed
// and whose keys are known; when any was handed, records it through EditDoc and leaves the
// document as written in `doc`. Whether every such owner holds the generation now (an owner
// whose member key or box key is not known yet does not); a failure is logged and tried again at
// the next call. True for a manager that is not an owner's.
bool SettleOwnerEnvelopes(const RealmManager& m, RealmDocument& doc);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_OWNER_ENVELOPES_H_
