// The admission a member copy of a vault waits for: preparing the copy from a vault join link
// writes the link's signed grant to ".tavry/admission.json"; at the copy's first open the
// adoption records this person as a member from it, and once that edit stood the file goes.
//
//   TAVRY_RETURN_IF_ERROR(WriteAdmission(hidden, AdmissionOf(body.grant, body.scope, name)));
//   if (auto pending = PendingAdmissionFor(hidden, vault_id)) {
//     if (AdmittedEntry(*pending, now, vault_hex, user, entry)) ...   // PutMember(entry)
//     FinishAdmission(hidden, *pending, naming, vault_id);   // after the edit succeeded
//   }
//
// The file: {"scope", "admitter" (32 hex digits each), "role", "redeemBy" (Unix ms), "link" (22
// URL-safe Base64 characters), "sig" (Base64 of 64 bytes), "person" and "selfName" (left out
// when empty)}, indented by two blanks, mode 0600. Nothing in it is trusted: the member record
// it gives stands at other devices only when the grant's signature verifies for its role.
//
// Thread safety: plain functions; the file is written only while no runtime has the folder open.
#ifndef TAVRY_MEMBERSHIP_VAULT_ADMISSION_H_
#define TAVRY_MEMBERSHIP_VAULT_ADMISSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "membership/vault/scope_naming.h"
#include "notedoc/manifest/members.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::membership {

inline constexpr char kAdmissionName[] = "admission.json";
inline constexpr size_t kMaxAdmissionBytes = 4u << 20;

struct PendingAdmission {
  std::string scope;     // the vault id, 32 lower-case hex digits
  std::string admitter;  // the grant's admitter, 32 lower-case hex digits
  std::string role;
  int64_t redeem_by = 0;
  std::string link;  // the link id, unpadded URL-safe Base64
  std::vector<uint8_t> sig;
  std::string person;     // the roster person the grant names; "" for anybody
  std::string self_name;  // what the joining person said they are called; "" for nothing

  friend bool operator==(const PendingAdmission&, const PendingAdmission&) = default;
};

// The admission `grant` (signed for the vault `vault`) gives a joiner calling themself
// `self_name`.
PendingAdmission AdmissionOf(const vsync::LinkGrant& grant, const vsync::VaultID& vault,
                             const std::string& self_name);

// Writes `hidden_dir`/admission.json atomically with mode 0600; the encoding's or the write's
// error.
base::Result<void> WriteAdmission(const std::string& hidden_dir, const PendingAdmission& a);

// The admission of `hidden_dir` for the vault `vault`; nothing when the file is missing, over
// kMaxAdmissionBytes, does not decode, or names another vault.
std::optional<PendingAdmission> PendingAdmissionFor(const std::string& hidden_dir,
                                                    const vsync::VaultID& vault);

// Fills `entry` (its id and keys set by the caller, this person's) from the admission, admitted
// at `now`, and self-certifies it with `self`'s signing key for `vault_hex`. False, the entry
// unchanged, when the link is no link id or the signature is not 64 bytes.
bool AdmittedEntry(const PendingAdmission& a, int64_t now, const std::string& vault_hex,
                   const vident::User& self, notedoc::Member& entry);

// After the member edit stood: the self name recorded in the vault's profiles, then the file
// deleted. Failures are logged ("[links] joined the vault but could not say what you are called:
// %v", "[links] clearing the admission after joining: %v").
void FinishAdmission(const std::string& hidden_dir, const PendingAdmission& a, ScopeNaming& naming,
                     const vsync::VaultID& vault);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_ADMISSION_H_
