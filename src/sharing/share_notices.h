// The "share" notices of a scope refresh: one for each scope held now and not before, named by
// its membership document, unless this person founded it or took it up here themselves (an
// invitation code, a share link), which passes over it once.
//
//   std::vector<reconcile::Notice> fresh = ShareNotices(vault, before);
//
// Thread safety: as the scope refresh that calls it.
#ifndef TAVRY_SHARING_SHARE_NOTICES_H_
#define TAVRY_SHARING_SHARE_NOTICES_H_

#include <vector>

#include "membership/scopes/scope_set.h"
#include "reconcile/coordinator/notices/notice.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

// REQUIRES: the vault has its scope registry attached. `before`: the generations held before the
// refresh. A scope whose membership document does not load raises none.
std::vector<reconcile::Notice> ShareNotices(reconcile::Coordinator& vault,
                                            const membership::HeldGens& before);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARE_NOTICES_H_
