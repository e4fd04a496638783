/*
 * Derives an inbox's keys from the invitation's secret and the organisation's list, and has the
 * home node open or close the inbox under its signing key. Failures go to the log and not to the
 * caller.
 */
#include "orgs/invite_box.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "vsync/realm/member_keys.h"

namespace tavry::orgs {

base::Key32 InviteKey(std::string_view secret) {
  return base::Key32(base::Sha256Parts({base::Bytes(secret)}));
}

InviteBox OpenInviteBox(const RealmManager& m, std::string_view secret, int64_t expires_at) {
  int64_t until = base::NowUnixMillis() + kInviteBoxLife;
  // An expiry of 0 or below counts as none: 7 days from now gives 7 days, while 0 or 180 days
  // gives 90.
  if (expires_at > 0 && expires_at <= until) until = expires_at;
  vsync::InviteBoxKeyset keys = vsync::InviteBoxKeys(InviteKey(secret), m.list());
  const vsync::PubKey box = PairOf(keys.sign).pub;
  auto opened = m.ListCall(m.home(), "list-box-open", box,
                           [&](cloudproto::BlobReq& req) { req.box_until = until; });
  if (!opened.ok()) {
    base::Logf("[sync] realm: no inbox for the invitation at {} (the vaults follow the join): {}",
               m.home().addr, opened.error().Text());
    // `until` stays 0 here, which a link carries as "no inbox".
    return {};
  }
  return InviteBox{true, box, keys.seal.pub, until};
}

void CloseInviteBox(const RealmManager& m, const vsync::RealmPerson& person) {
  auto closed = m.ListCall(m.home(), "list-box-close", person.invite_box);
  if (!closed.ok()) {
    base::Logf("[sync] realm: closing {}'s invitation inbox: {}",
               person.name.empty() ? "somebody" : person.name, closed.error().Text());
  }
}

}  // namespace tavry::orgs
