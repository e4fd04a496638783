// What the change authority asks of the open vault: who this person is, which founders this
// device pinned, which shared scopes it holds and which of them carry a note, where each scope's
// membership document lives, and what the folder rules and agent ceilings say. The membership
// code answers from the vault's identity, keyring and home document; tests answer from tables.
//
//   class VaultAuthority : public AuthorityContext { ... };
//   ScopeAuthorizer authorizer(context, store);   // scope_authorizer.h
//
// Thread safety: implementations are called from any thread, also at the same time.
#ifndef TAVRY_RECONCILE_AUTHORITY_AUTHORITY_CONTEXT_H_
#define TAVRY_RECONCILE_AUTHORITY_AUTHORITY_CONTEXT_H_

#include <optional>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "reconcile/authority/ceiling_refusal.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

// What the folder and group rules say of one person on one note.
struct FolderRole {
  std::string role;      // the role the rules give; "" when they give none
  bool applies = false;  // some rule applies to the note's folder chain
  bool gives = false;    // the rules give the person a role there
  // Rules exist but the note's folder cannot be placed among them yet (its folder has not
  // arrived): the rules decide nothing until it is.
  bool undecided = false;
};

class AuthorityContext {
 public:
  virtual ~AuthorityContext() = default;
  // This person's user ids in the vault (its identity's and those derived from the person's
  // other roots); none without an identity.
  virtual std::vector<vsync::UserID16> OwnUsers() const = 0;
  // The vault's home scope (its vault id).
  virtual vsync::ScopeID HomeScope() const = 0;
  // The founder signing key pinned on this device for the scope; nothing when none is pinned.
  virtual std::optional<std::vector<uint8_t>> FounderPin(const vsync::ScopeID& scope) const = 0;
  // The shared scopes (never the home one) whose keys this device holds.
  virtual std::vector<vsync::ScopeID> HeldScopes() const = 0;
  // The held shared scopes whose membership document lists the note, in no fixed order.
  virtual std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note) const = 0;
  // The note id of the scope's membership document.
  virtual vsync::NoteID ManifestIDFor(const vsync::ScopeID& scope) const = 0;
  // The scope whose purge log `log` is; nothing when it belongs to no held scope.
  virtual std::optional<vsync::ScopeID> PurgeScopeOf(const vsync::NoteID& log) const = 0;
  // The rules of the home membership document `home` for `member_hex` on the note.
  virtual FolderRole FolderRoleOf(const crdt::Doc& home, const std::string& member_hex,
                                  const vsync::NoteID& note) const = 0;
  // Whether the agent ceiling along the note's folders refuses the author's change: never for a
  // change whose provenance names no agent client; undecided while the ceiling cannot be read.
  // `comments_only` is asked only under a "commenter" ceiling.
  virtual CeilingAnswer CeilingRefuses(CommentsOnlyCheck comments_only, const vsync::NoteID& note,
                                       const vsync::Attribution& author) const = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_AUTHORITY_CONTEXT_H_
