// The preview of a share link before it is redeemed: the scope it opens, what the scope is called,
// who the link is meant for and under which name, the role it grants and until when, how many
// people are in the scope, and the notes that already reach this person through it.
//
//   ShareInvitation preview = DescribeLink(vault, names, scope, grant);
//
// A scope whose membership document this device does not hold gives what the grant itself says,
// with no notes and no members.
//
// Thread safety: DescribeLink may be called from any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_SCOPES_SHARE_INVITATION_H_
#define TAVRY_MEMBERSHIP_SCOPES_SHARE_INVITATION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "membership/vault/vault_names.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

struct ShareInvitation {
  std::string scope;  // scope hex
  std::string link;   // the link id in unpadded URL-safe Base64
  std::vector<std::string> notes;
  std::string scope_name, invitee_name, role;
  int64_t redeem_by = 0;
  std::string person;
  int64_t members = 0;
  // Filled by the caller.
  bool vault = false;
  std::string vault_name;
  bool limited = false;
  std::string proposed_path;
  bool path_choosable = false;
};

void WriteJson(base::JsonWriter& w, const ShareInvitation& s);

// The invitee's name is the one given to the link, else to the person it is meant for, else to
// that person's own link.
ShareInvitation DescribeLink(reconcile::Coordinator& vault, const VaultNames& names,
                             const vsync::ScopeID& scope, const vsync::LinkGrant& grant);

// The preview of a whole-vault join link: its scope, link id, name (as scope and vault name),
// role, redeem-by time and person, and "vault"; nothing else is filled.
ShareInvitation DescribeVaultLink(const vsync::LinkBody& body);
// The same for a limited link, with no person and "limited" in place of "vault".
ShareInvitation DescribeLimitedLink(const vsync::LinkBody& body);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_SCOPES_SHARE_INVITATION_H_
