/*
 * Turns the textual ids into typed ones, checks this person's right on a peeked copy of the
 * scope's membership document, then writes through the scope registry, where the check runs again
 * on the copy being edited. Ending a share is a series of separate edits: the folder grants in
 * one, then the notes reason by reason. The first error stops the series and earlier edits remain.
 * Calling it again picks up what is left, because grants and notes that are no longer live are
 * skipped.
 */
#include "sharing/share_links.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "envelopes/link_envelopes.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/invites.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/note_unsharing.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_members.h"
#include "vsync/ids/note_ids.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::sharing {
namespace {

// The {:?} format puts the rejected text in quotes, so zz is reported as not a scope id: "zz" and
// an empty argument stays visible.
base::Result<vsync::ScopeID> ScopeArg(const std::string& scope_hex) {
  std::optional<vsync::ScopeID> scope = membership::ParseScope(scope_hex);
  if (!scope) return base::Error::New(fmt::format("not a scope id: {:?}", scope_hex));
  return *scope;
}

// Whoever may name people in the share may change what it lets in; a revocation carries no
// signature of its own, so nobody else may stamp one.
base::Result<void> MayChange(reconcile::Coordinator& vault, const crdt::Doc& doc,
                             const vsync::ScopeID& scope) {
  // Missing home rights and a missing identity give the same error, and both are tested before the
  // role. A device without a signing key is told so, whatever its person's role.
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr || home->Identity() == nullptr) {
    return base::Error::New(std::string(membership::kNoSigningKey));
  }
  // Whatever error MayNameIn gives is replaced by the one refusal text that callers can match on.
  if (!MayNameIn(vault, doc, scope).ok()) return base::Error::New(kMayNotChangeShare);
  return base::Ok();
}

// The scope's membership document, once this person may change what the share lets in.
base::Result<std::shared_ptr<const crdt::Doc>> ChangeableScope(reconcile::Coordinator& vault,
                                                               const vsync::ScopeID& scope) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc,
                         vault.records().PeekScopeManifest(scope));
  TAVRY_RETURN_IF_ERROR(MayChange(vault, *doc, scope));
  return doc;
}

base::Result<void> EndGrants(reconcile::Coordinator& vault, const crdt::Doc& doc,
                             const vsync::ScopeID& scope) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr || home->Identity() == nullptr) {
    return base::Error::New(std::string(membership::kNoSigningKey));
  }
  // Names are gathered first so that a share with no live folder grant returns without opening an
  // edit.
  std::vector<std::string> live;
  for (const auto& [folder, grant] : notedoc::ScopeFolders(doc)) {
    if (grant.Live()) live.push_back(folder);
  }
  if (live.empty()) return base::Ok();
  const std::string scope_hex = membership::HexScope(scope);
  return membership::ScopeRegistry::Of(vault)->EditScope(
      scope, [&](crdt::Doc& d) -> base::Result<bool> {
        // Re-checked on the fresh copy, so a manager removed meanwhile writes nothing.
        TAVRY_RETURN_IF_ERROR(MayChange(vault, d, scope));
        // One time is taken for the whole batch, so all grants ended here carry the same moment.
        const int64_t now = base::NowUnixMillis();
        bool changed = false;
        for (const std::string& folder : live) {
          // Each withdrawal gets its own signer, made for this scope and this folder.
          TAVRY_ASSIGN_OR_RETURN(
              bool ended,
              notedoc::RemoveScopeFolder(d, folder, now,
                                         FolderGrantSigner(*home->Identity(), scope_hex, folder)));
          changed = changed || ended;
        }
        // True when at least one grant was ended, which tells the registry whether the document
        // changed.
        return changed;
      });
}

}  // namespace

base::Result<void> CancelShareInvite(reconcile::Coordinator& vault, const std::string& scope_hex,
                                     const std::string& link) {
  TAVRY_ASSIGN_OR_RETURN(const vsync::ScopeID scope, ScopeArg(scope_hex));
  const std::optional<vsync::LinkID> id = vsync::ParseLinkID(link);
  if (!id) return base::Error::New(fmt::format("not a link id: {:?}", link));
  // Used here for its check alone: a refusal comes before any edit is opened, and the document it
  // returns is dropped.
  TAVRY_RETURN_IF_ERROR(ChangeableScope(vault, scope));
  TAVRY_RETURN_IF_ERROR(membership::ScopeRegistry::Of(vault)->EditScope(
      scope, [&](crdt::Doc& doc) -> base::Result<bool> {
        TAVRY_RETURN_IF_ERROR(MayChange(vault, doc, scope));
        return notedoc::RevokeInvite(doc, link, base::NowUnixMillis());
      }));
  // Reached only once the revocation is recorded, so a failed edit leaves the envelope in place.
  if (envelopes::LinkEnvelopes* envelopes = envelopes::LinkEnvelopes::Of(vault)) {
    envelopes->DropEnvelope(*id);
  }
  return base::Ok();
}

base::Result<void> RevokeShareLink(reconcile::Coordinator& vault, const std::string& scope_hex) {
  TAVRY_ASSIGN_OR_RETURN(const vsync::ScopeID scope, ScopeArg(scope_hex));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> doc, ChangeableScope(vault, scope));
  // Grants must end before the notes go: while a folder grant is live, reconciling the folders
  // could carry its notes back in.
  TAVRY_RETURN_IF_ERROR(EndGrants(vault, *doc, scope));
  const NoteUnsharing unsharing(vault);
  for (const auto& [hex, entry] : notedoc::ScopeNotes(*doc)) {
    const std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
    // Unparsable ids, notes already withdrawn and attachments are passed over.
    if (!note || !entry.Live() || entry.IsAsset()) continue;
    // A note shared by itself and also through a folder has two reasons, and takes two withdrawals
    // to leave the scope.
    for (const std::string& reason : entry.Reasons()) {
      TAVRY_RETURN_IF_ERROR(unsharing.UnshareNoteVia(reason, *note, scope));
    }
  }
  return base::Ok();
}

}  // namespace tavry::sharing
