// Deep links ("tavry://..."): held until the page asks for the pending one, which it does once
// when it starts; from then on each arriving link is broadcast as "deeplink:url". Only the latest
// link waits: an earlier pending one is replaced.
//
//   DeliverDeepLink("tavry://open?note=...");   // from the command line, a second launch, a page
//   std::string first = TakePendingDeepLink();   // the page's first ask; "" for none
//
// Thread safety: one lock guards the queue; the broadcast runs after it is released.
#ifndef TAVRY_TAVRY_SERVICE_DEEP_LINKS_H_
#define TAVRY_TAVRY_SERVICE_DEEP_LINKS_H_

#include <string>

namespace tavry {

// A text shorter than 8 characters or not beginning with "tavry://" is ignored.
void DeliverDeepLink(const std::string& link);
// The pending link, handed over once, and the switch to broadcasting.
std::string TakePendingDeepLink();

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_DEEP_LINKS_H_
