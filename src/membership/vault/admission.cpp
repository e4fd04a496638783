/*
 * Carries an admission to a vault from the redeemed link to the finished member entry, by way of a
 * JSON file in the hidden folder. AdmissionOf() makes the record from the grant and
 * WriteAdmission() stores it; PendingAdmissionFor() reads it back for the vault it names, and
 * AdmittedEntry() turns it into a member entry signed by the joining person. FinishAdmission()
 * comes last, since removing the file ends the pending state.
 */
#include "membership/vault/admission.h"

#include <array>

#include "atomicfile/atomicfile.h"
#include "base/base64url.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/os_error.h"
#include "notedoc/manifest/member_cert.h"

namespace tavry::membership {
namespace {

namespace jf = base::jsonfields;

std::string PathIn(const std::string& hidden_dir) { return hidden_dir + "/" + kAdmissionName; }

// The first field reader that fails ends the decoding with its error, so a half-filled admission
// is never returned.
base::Result<PendingAdmission> Decode(std::string_view text) {
  TAVRY_ASSIGN_OR_RETURN(jf::Json j, jf::Parse(text));
  if (!j.is_object()) return base::Error::New("the admission is not an object");
  PendingAdmission a;
  TAVRY_ASSIGN_OR_RETURN(a.scope, jf::ReadString(j, "scope"));
  TAVRY_ASSIGN_OR_RETURN(a.admitter, jf::ReadString(j, "admitter"));
  TAVRY_ASSIGN_OR_RETURN(a.role, jf::ReadString(j, "role"));
  TAVRY_ASSIGN_OR_RETURN(a.redeem_by, jf::ReadInt(j, "redeemBy"));
  TAVRY_ASSIGN_OR_RETURN(a.link, jf::ReadString(j, "link"));
  TAVRY_ASSIGN_OR_RETURN(a.sig, jf::ReadBase64(j, "sig"));
  TAVRY_ASSIGN_OR_RETURN(a.person, jf::ReadString(j, "person"));
  TAVRY_ASSIGN_OR_RETURN(a.self_name, jf::ReadString(j, "selfName"));
  return a;
}

}  // namespace

PendingAdmission AdmissionOf(const vsync::LinkGrant& grant, const vsync::VaultID& vault,
                             const std::string& self_name) {
  // The vault's id serves as the scope, and PendingAdmissionFor() later compares this same hex
  // form.
  return PendingAdmission{.scope = base::Hex(vault),
                          .admitter = base::Hex(grant.admitter),
                          .role = grant.role,
                          .redeem_by = grant.redeem_by,
                          .link = grant.link.String(),
                          .sig = std::vector<uint8_t>(grant.sig.begin(), grant.sig.end()),
                          .person = grant.person,
                          .self_name = self_name};
}

base::Result<void> WriteAdmission(const std::string& hidden_dir, const PendingAdmission& a) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("scope", a.scope).Field("admitter", a.admitter).Field("role", a.role);
  w.Field("redeemBy", a.redeem_by).Field("link", a.link).Key("sig").Bytes(a.sig);
  w.FieldUnlessEmpty("person", a.person).FieldUnlessEmpty("selfName", a.self_name);
  w.EndObject();
  // The text is finished before the file is touched, so an encoding error leaves an earlier
  // admission as it was. Mode 0600 lets only the owner read or write the file.
  TAVRY_ASSIGN_OR_RETURN(std::string text, w.Finish());
  return atomicfile::WriteFile(PathIn(hidden_dir), text, 0600);
}

std::optional<PendingAdmission> PendingAdmissionFor(const std::string& hidden_dir,
                                                    const vsync::VaultID& vault) {
  // Asks for one byte more than allowed, to tell a file of exactly kMaxAdmissionBytes, which
  // passes, from a longer one, which is refused.
  base::Result<std::string> text =
      base::ReadOwnFileHead(PathIn(hidden_dir), kMaxAdmissionBytes + 1);
  if (!text.ok() || text->size() > kMaxAdmissionBytes) return std::nullopt;
  base::Result<PendingAdmission> a = Decode(*text);
  // An unreadable, oversized or malformed file and one written for another vault all look the same
  // to the caller: nothing is pending.
  if (!a.ok() || a->scope != base::Hex(vault)) return std::nullopt;
  return std::move(*a);
}

bool AdmittedEntry(const PendingAdmission& a, int64_t now, const std::string& vault_hex,
                   const vident::User& self, notedoc::Member& entry) {
  std::optional<vsync::LinkID> link = vsync::ParseLinkID(a.link);
  // Both checks come before the first write to entry, so a false result leaves it unchanged. 64
  // bytes is the length of an Ed25519 signature.
  if (!link || a.sig.size() != 64) return false;
  entry.role = a.role;
  entry.added_by = a.admitter;
  entry.added_at = now;
  entry.cert = notedoc::ByteString(a.sig.begin(), a.sig.end());
  entry.via_link = link->String();
  entry.redeem_by = a.redeem_by;
  entry.provisional = false;
  // The caller must have set entry.id already: it is compared here, and the person is recorded
  // only when it differs from that id.
  if (!a.person.empty() && a.person != entry.id) entry.person = a.person;
  // Signed last, because the binding is built from the entry as it stands; a bound field changed
  // after this would no longer match self_cert.
  const std::array<uint8_t, 64> sig =
      base::Ed25519Sign(self.sign_priv.span(), notedoc::MemberBinding(vault_hex, entry));
  entry.self_cert = notedoc::ByteString(sig.begin(), sig.end());
  return true;
}

void FinishAdmission(const std::string& hidden_dir, const PendingAdmission& a, ScopeNaming& naming,
                     const vsync::VaultID& vault) {
  // The name is set before the file that holds it is removed. A failure here is only logged and
  // the file still goes, so the name is not tried again from it.
  if (!a.self_name.empty()) {
    if (base::Result<void> named = naming.SetScopeSelfName(a.self_name, vault); !named.ok()) {
      base::Logf("[links] joined the vault but could not say what you are called: {}",
                 named.error().Text());
    }
  }
  base::Result<void> removed = base::Remove(PathIn(hidden_dir));
  // A file that is already gone counts as cleared.
  if (!removed.ok() && !base::Is(removed.error(), base::ErrNotExist)) {
    base::Logf("[links] clearing the admission after joining: {}", removed.error().Text());
  }
}

}  // namespace tavry::membership
