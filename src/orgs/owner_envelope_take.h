// An owner's device takes the generation another owner's device handed it: the owner envelope
// left at the home node for this person's member key, opened with the member box key. An
// envelope is an anonymous seal that anybody who may leave a grant at the list (any admin) can
// make, so it is taken only when the organisation's chain, read from the home node and verified
// from this device's pin, has a link at the envelope's generation whose keys the envelope's seed
// derives (vsync::OwnerEnvelope::MatchesLink); otherwise it would hand this device another
// organisation's keys under this one's name.
//
//   TAVRY_RETURN_IF_ERROR(TakeOwnerEnvelope(person, dir, *RootSecret(dir), membership));
//
// Thread safety: any thread; the person set changes only under the person lock.
#ifndef TAVRY_ORGS_OWNER_ENVELOPE_TAKE_H_
#define TAVRY_ORGS_OWNER_ENVELOPE_TAKE_H_

#include <string>

#include "base/result.h"
#include "base/secret.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/membership.h"

namespace tavry::orgs {

inline constexpr char kEnvelopeNotBorneOut[] =
    "the envelope at the plan's home does not match the plan's chain; it is ignored";

// Nothing, and no error, for a membership that is not an owner's or whose organisation key is not
// 32 bytes, a home node that gives no challenge or holds no envelope for this owner, or an
// envelope that does not open. kEnvelopeNotBorneOut for one the verified chain does not bear out.
// The envelope's generation is taken into this person's entry (made when missing) when it is
// later than the entry's, or the same generation above 0 under another seed; then the saved set is
// published and "[sync] realm: %s's plan handed this owner generation %d" logged. Errors: the
// dial's, the exchange's, the chain read's and check's (verified_chain.h), the person set's.
base::Result<void> TakeOwnerEnvelope(reconcile::PersonContext& person, const std::string& dir,
                                     const base::Key32& root, const vsync::Membership& membership);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_OWNER_ENVELOPE_TAKE_H_
