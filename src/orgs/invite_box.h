// An invitation's inbox at the organisation's home node: opened when the invitation is made, so
// that vault invitations from the person's grants reach them before they join, and closed when
// the invitation is withdrawn. Its keys come from the invitation's secret, which the invitee
// holds too.
//
//   InviteBox box = OpenInviteBox(manager, made.secret, made.expires_at);
//   CloseInviteBox(manager, record);   // once the record is withdrawn
//
// Thread safety: any thread; each request dials a link of its own.
#ifndef TAVRY_ORGS_INVITE_BOX_H_
#define TAVRY_ORGS_INVITE_BOX_H_

#include <cstdint>
#include <string_view>

#include "base/crypto.h"
#include "orgs/realm_manager.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

inline constexpr int64_t kInviteBoxLife = 7'776'000'000;  // 90 days

// The inbox fields of the person record; all zero when no inbox was opened.
struct InviteBox {
  bool opened = false;
  vsync::PubKey box{};   // the inbox's signing key, its name at the node
  vsync::PubKey seal{};  // what deliveries are sealed to
  int64_t until = 0;     // when it closes
};

// The key both sides derive the inbox's keys from: the invitation's secret hashed.
base::Key32 InviteKey(std::string_view secret);

// Opens the inbox of the invitation with `secret` until 90 days from now, or until the
// invitation's expiry when that comes first. A refusal is logged and opens nothing; the
// invitation stands without it.
InviteBox OpenInviteBox(const RealmManager& m, std::string_view secret, int64_t expires_at);

// Closes `person`'s inbox; a failure is only logged.
void CloseInviteBox(const RealmManager& m, const vsync::RealmPerson& person);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_INVITE_BOX_H_
