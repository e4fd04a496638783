/*
 * Compares the founder key that a membership document names with the founder this device has
 * pinned for the same scope. Handing a key on and auditing the vault each start from the open
 * vault, fetch the document and the pin, and pass both to a function that needs no vault, which is
 * what the tests call. The check of the founder's own record serves handing on and also a cache
 * keyed by document heads. A refusal to hand on comes back as an error, while audit mismatches are
 * appended to the caller's report and the walk continues.
 */
#include "identity/founder_trust.h"

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "identity/home_chain.h"
#include "identity/scope_text.h"
#include "membership/manifest_read.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::identity {
namespace {

std::string Short(base::ByteSpan bytes) {
  // Four bytes give eight hex digits; the minimum keeps a claim shorter than that, even an empty
  // one, from being read past its end.
  return base::Hex(bytes.first(std::min<size_t>(4, bytes.size())));
}

// A key as finding texts show it: two groups of four digits when it is longer than 7 of them.
std::string ShortForm(base::ByteSpan key) {
  const std::string hex = base::Hex(key);
  // Hex digits come in pairs, so the split applies from four bytes up: a1b2c3d4 shows as "a1b2
  // c3d4", while a three-byte claim shows its six digits unsplit.
  return hex.size() > 7 ? hex.substr(0, 4) + " " + hex.substr(4, 4) : hex;
}

base::Error NotVouched() {
  return base::Error::New(
      "this device cannot vouch for this vault's founder yet — its membership has not fully "
      "arrived; let it sync, then try again");
}

// The home scope first, then every held scope.
std::vector<vsync::ScopeID> HomeAndHeld(reconcile::Coordinator& vault) {
  std::vector<vsync::ScopeID> scopes{vault.VaultId()};
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  if (std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes()) {
    for (const auto& [scope, keys] : set->scopes) {
      // The home is already first in the list, so it is skipped if the keyring holds it too;
      // otherwise its document would be audited twice and each finding reported twice.
      if (scope != vault.VaultId()) scopes.push_back(scope);
    }
  }
  return scopes;
}

reconcile::Finding Mismatch(const std::string& note, std::string detail, bool repairable) {
  reconcile::Finding f;
  f.kind = kFounderMismatch;
  f.note = note;
  f.detail = std::move(detail);
  f.repairable = repairable;
  return f;
}

}  // namespace

void AuditDocument(const crdt::Reader& doc, const Audited& a, reconcile::VaultReport& report) {
  const notedoc::ByteString& pin = a.pin;
  const std::string name =
      a.home ? "this vault" : "the folder shared as " + base::Hex(a.scope).substr(0, 8);
  const std::string shown =
      a.home ? i18n::Tr("this vault")
             : i18n::Tr("the folder shared as %s", {base::Hex(a.scope).substr(0, 8)});
  // Concurrent writes can leave several founder claims in one document. All of them are compared,
  // not just the one read as the founder, so a rival claim that lost the merge still gives a
  // finding.
  for (const notedoc::ByteString& claim : notedoc::FounderClaims(doc)) {
    if (claim == pin) continue;
    base::Logf("[identity] the manifest of {} names founder {}; this device was joined under {}",
               name, Short(claim), Short(pin));
    const bool repairable = a.home && a.has_node;
    std::string detail = i18n::Tr(
        "the manifest of %s names %s as its founder, and this device was joined under %s — "
        "whatever put the vault here vouched for that key. Changes rooted in the other are not "
        "accepted here; tell whoever invited you before relying on this vault.",
        {shown, ShortForm(claim), ShortForm(pin)});
    if (repairable) {
      detail += i18n::Tr(
          " Repairing fetches the membership again from the node, judging all of it as it "
          "arrives; this copy is set aside.");
    }
    report.findings.push_back(Mismatch(a.note, std::move(detail), repairable));
  }
  for (const auto& [child_hex, claims] : notedoc::ChildFounderClaims(doc)) {
    std::optional<vsync::ScopeID> child = ParseScope(child_hex);
    if (!child) continue;
    // Without a pin for the child there is nothing to compare its claims with, so they are passed
    // over rather than reported.
    std::optional<notedoc::ByteString> child_pin = a.pin_of(*child);
    if (!child_pin) continue;
    for (const notedoc::ByteString& claim : claims) {
      if (claim == *child_pin) continue;
      base::Logf(
          "[identity] the manifest of {} records founder {} for folder {}; this device pinned {}",
          name, Short(claim), Short(*child), Short(*child_pin));
      report.findings.push_back(Mismatch(
          a.note,
          i18n::Tr("the manifest of %s records %s as the founder of the folder shared "
                   "as %s, and this device holds that folder under %s. Changes rooted "
                   "in the other are not accepted here.",
                   {shown, ShortForm(claim), child_hex.substr(0, 8), ShortForm(*child_pin)}),
          false));
    }
  }
}

bool GenesisVerifies(const crdt::Reader& doc, const vsync::ScopeID& scope) {
  const notedoc::ByteString founder = notedoc::Founder(doc);
  if (founder.size() != 32) return false;
  const std::string founder_id = notedoc::UserIDHex(founder);
  // The founder is both the root and the member being checked. The null argument stands where the
  // other callers pass LinkRedemption, so the founder's record has to verify by its certificate.
  return notedoc::VerifyMemberChain(doc, base::Hex(scope), founder, founder_id, nullptr,
                                    founder_id);
}

bool GenesisCache::Verifies(const crdt::Doc& doc, const vsync::ScopeID& scope) {
  std::string heads = membership::HeadsKey(doc);
  {
    base::MutexLock lock(mu_);
    if (auto it = known_.find(scope); it != known_.end() && it->second.first == heads) {
      return it->second.second;
    }
  }
  // Verification runs with the lock released, so two threads may check the same document at once.
  // That costs time but cannot give a wrong answer: an entry counts only when its heads equal the
  // caller's, so a late write for older heads just makes the next lookup verify again.
  const bool verifies = GenesisVerifies(doc, scope);
  base::MutexLock lock(mu_);
  known_.insert_or_assign(scope, std::make_pair(std::move(heads), verifies));
  return verifies;
}

std::optional<notedoc::ByteString> FounderPin(reconcile::Coordinator& vault,
                                              const vsync::ScopeID& scope) {
  membership::HomeRights* rights = membership::HomeRights::Of(vault);
  if (rights == nullptr) return std::nullopt;
  return rights->Pins().Pinned(scope);
}

base::Result<notedoc::ByteString> FounderToHandOn(reconcile::Coordinator& vault,
                                                  const std::string& member,
                                                  const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         vault.records().PeekScopeManifest(scope));
  return FounderToHandOnFrom(*doc, scope, FounderPin(vault, scope), member);
}

base::Result<notedoc::ByteString> FounderToHandOnFrom(const crdt::Reader& doc,
                                                      const vsync::ScopeID& scope,
                                                      const std::optional<notedoc::ByteString>& pin,
                                                      const std::string& member) {
  // Must come first: it establishes that the founder is 32 bytes long and that its own record
  // verifies, and the steps below rely on both.
  if (!GenesisVerifies(doc, scope)) return NotVouched();
  const notedoc::ByteString founder = notedoc::Founder(doc);
  // A missing pin is no refusal; the document's own proof then decides. A differing pin refuses
  // even when the genesis verifies, since a rival founder can certify itself just as well.
  if (pin && *pin != founder) {
    return base::Error::WrapText(
        fmt::format("this vault's manifest names founder {} and this device was joined under {}: "
                    "{}",
                    Short(founder), Short(*pin), NotVouched().Text()),
        NotVouched());
  }
  // The genesis says nothing about `member`, so its chain is checked separately, and here a
  // redeemed share link is taken into account.
  if (notedoc::VerifyMemberChain(doc, base::Hex(scope), founder, notedoc::UserIDHex(founder),
                                 LinkRedemption(scope), member)) {
    return founder;
  }
  return NotVouched();
}

void AuditFounders(reconcile::Coordinator& vault, reconcile::VaultReport& report) {
  for (const vsync::ScopeID& scope : HomeAndHeld(vault)) {
    std::optional<notedoc::ByteString> pin = FounderPin(vault, scope);
    if (!pin) continue;
    auto doc = vault.records().PeekScopeManifest(scope);
    // A document that cannot be read is skipped without a finding, so an empty report does not
    // prove that each scope was compared.
    if (!doc.ok()) continue;
    const bool home = scope == vault.VaultId();
    const vsync::NoteID id = home ? vsync::kHomeManifestID : vsync::ManifestID(scope);
    const Audited audited{
        .home = home,
        .scope = scope,
        .note = base::Hex(id),
        .pin = *pin,
        .has_node = !vault.sync().CloudSnapshot().address.empty(),
        .pin_of = [&vault](const vsync::ScopeID& child) { return FounderPin(vault, child); }};
    AuditDocument(**doc, audited, report);
  }
}

}  // namespace tavry::identity
