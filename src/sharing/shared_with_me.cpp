/*
 * Works out what others have shared with this person, and what they may do with it, from the
 * manifests of the held scopes. OwnEntry finds the person's member entry, which CurrentRole and
 * RemovedFrom read, and Foreign tells another vault's note by its owner tag. Notes and Folders
 * build listings from these, while SharedRole reduces them to one role for a note. MayWrite turns
 * that role into a permission, which opening, reopening and restoring ask for first.
 * CreateSharedNote checks the role in the one scope it is given, then claims the new id there
 * before the document is made.
 */
#include "sharing/shared_with_me.h"

#include <algorithm>
#include <set>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/trim_space.h"
#include "identity/person_in_vault.h"
#include "membership/rights/roles.h"
#include "membership/scope_names.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/board.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_notes.h"
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/creation_claim.h"
#include "sharing/shared_scopes.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::sharing {
namespace {

namespace rights = membership::rights;

bool LiveIn(const std::map<std::string, notedoc::TreeFolder>& tree, const std::string& folder) {
  auto it = tree.find(folder);
  return it != tree.end() && it->second.live;
}

// The nearest folder of the chain, from its end, that is live in the same tree.
std::string NearestLiveParent(const std::map<std::string, notedoc::TreeFolder>& tree,
                              const notedoc::FolderChain& chain) {
  // With the chain A, B, C, where B is live and C deleted, the walk returns B. A folder is thus
  // not hung under a parent that the listing leaves out.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (LiveIn(tree, *it)) return *it;
  }
  return "";
}

}  // namespace

void WriteJson(base::JsonWriter& w, const SharedNote& n) {
  w.BeginObject()
      .Field("id", n.id)
      .Field("title", n.title)
      .Field("scope", n.scope)
      .Field("scopeName", n.scope_name)
      .Field("role", n.role)
      .FieldUnlessEmpty("folder", n.folder)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const SharedFolder& f) {
  w.BeginObject()
      .Field("id", f.id)
      .Field("name", f.name)
      .FieldUnlessEmpty("parent", f.parent)
      .Field("scope", f.scope)
      .Field("role", f.role)
      .EndObject();
}

std::string TitleOf(const crdt::Doc& doc) {
  std::string title = notedoc::ScalarStr(doc, "title");
  return title.empty() ? "Untitled" : title;
}

std::string FolderOf(const crdt::Doc& doc, const std::string& scope_folder,
                     const std::map<std::string, notedoc::TreeFolder>& tree) {
  // The note's own folder comes first and the scope's entry only stands in: with A live and B
  // deleted, a note that says B while its entry says A lands in A. With neither live it lands in
  // no folder.
  if (std::optional<std::string> own = notedoc::Folder(doc); own && LiveIn(tree, *own)) return *own;
  return LiveIn(tree, scope_folder) ? scope_folder : "";
}

bool SharedWithMe::HasIdentity() const {
  const identity::PersonInVault* self = identity::PersonInVault::Of(vault_);
  return self != nullptr && self->Current() != nullptr;
}

std::optional<notedoc::Member> SharedWithMe::OwnEntry(const crdt::Doc& manifest,
                                                      const vsync::ScopeID& scope) const {
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  if (registry == nullptr) return std::nullopt;
  const std::string me = registry->ScopeMemberID(scope);
  if (me.empty()) return std::nullopt;
  // A local value, which is why the entry found can be moved out of it.
  notedoc::MemberMap members = notedoc::Members(manifest);
  auto it = members.find(me);
  if (it == members.end()) return std::nullopt;
  return std::move(it->second);
}

std::optional<std::string> SharedWithMe::CurrentRole(const crdt::Doc& manifest,
                                                     const vsync::ScopeID& scope) const {
  std::optional<notedoc::Member> entry = OwnEntry(manifest, scope);
  if (!entry || !entry->Active()) return std::nullopt;
  return std::move(entry->role);
}

bool SharedWithMe::RemovedFrom(const crdt::Doc& manifest, const vsync::ScopeID& scope) const {
  const std::optional<notedoc::Member> entry = OwnEntry(manifest, scope);
  // Without an entry this is false: such a scope is still listed, with an empty role.
  return entry && !entry->Active();
}

bool SharedWithMe::Foreign(const std::map<std::string, notedoc::ByteString>& owners,
                           const std::string& note_hex, const vsync::NoteID& note) const {
  auto it = owners.find(note_hex);
  // A missing tag, or one of another length, counts as not foreign. The length test also guards
  // the comparison below, which reads 16 bytes of the tag without checking.
  if (it == owners.end() || it->second.size() != 16) return false;
  const std::array<uint8_t, 16> mine = vsync::NoteOwnerTag(vault_.VaultId(), note);
  return !std::equal(mine.begin(), mine.end(), it->second.begin());
}

bool SharedWithMe::OwnsScope(const vsync::ScopeID& scope) const {
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  return HasIdentity() && registry != nullptr && registry->OwnsScope(scope);
}

std::vector<SharedFolder> SharedWithMe::Folders() const {
  std::vector<SharedFolder> out;
  if (!HasIdentity()) return out;
  for (const auto& [scope, manifest] : vault_.records().PeekScopeManifests()) {
    // A scope owned here is skipped whole. Notes has no such test: it asks Foreign about each
    // note, so another vault's note in an owned scope is still listed.
    if (OwnsScope(scope) || RemovedFrom(*manifest, scope)) continue;
    const std::string role = CurrentRole(*manifest, scope).value_or("");
    const std::map<std::string, notedoc::TreeFolder> tree = notedoc::ScopeTree(*manifest);
    for (const auto& [id, folder] : tree) {
      if (!folder.live) continue;
      out.push_back({.id = id,
                     .name = folder.name,
                     .parent = NearestLiveParent(tree, folder.chain),
                     .scope = base::Hex(scope),
                     .role = role});
    }
  }
  std::sort(out.begin(), out.end(), [](const SharedFolder& a, const SharedFolder& b) {
    // The id settles the order of folders with equal names, so it does not depend on the order of
    // the scopes.
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  });
  return out;
}

std::vector<SharedNote> SharedWithMe::Notes() const {
  std::vector<SharedNote> out;
  if (!HasIdentity()) return out;
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  std::set<vsync::NoteID> seen;
  for (const auto& [scope, manifest] : vault_.records().PeekScopeManifests()) {
    if (RemovedFrom(*manifest, scope)) continue;
    const std::string scope_hex = base::Hex(scope);
    const std::string scope_name = notedoc::ScopeName(*manifest);
    const std::string role = CurrentRole(*manifest, scope).value_or("");
    const std::map<std::string, notedoc::TreeFolder> tree = notedoc::ScopeTree(*manifest);
    const std::map<std::string, notedoc::ByteString> owners = notedoc::NoteOwners(*manifest);
    for (const auto& [hex, entry] : notedoc::ScopeNotes(*manifest)) {
      const std::optional<vsync::NoteID> note = vsync::ParseNoteIDHex(hex);
      if (!note || !entry.Live() || seen.contains(*note) || !Foreign(owners, hex, *note)) {
        continue;
      }
      // Marked before the load, so a note that fails to load or is deleted is not loaded again for
      // the next scope. It also means that the first scope with a live, foreign entry supplies the
      // role and folder shown, even if a later scope grants a higher role.
      seen.insert(*note);
      base::Result<crdt::Doc> doc = docs.Load(*note);
      if (!doc.ok() || notedoc::DeletedAt(*doc) > 0) continue;
      out.push_back({.id = hex,
                     .title = TitleOf(*doc),
                     .scope = scope_hex,
                     .scope_name = scope_name,
                     .role = role,
                     .folder = FolderOf(*doc, entry.folder, tree)});
    }
  }
  return out;
}

std::string SharedWithMe::SharedRole(const vsync::NoteID& note) const {
  std::string best;
  SharedScopes* shared = SharedScopes::Of(vault_);
  if (!HasIdentity() || shared == nullptr) return best;
  const std::string hex = base::Hex(note);
  for (const vsync::ScopeID& scope : shared->carriers().ScopesCarrying(note)) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    if (!manifest.ok() || !Foreign(notedoc::NoteOwners(**manifest), hex, note)) continue;
    const std::string role = CurrentRole(**manifest, scope).value_or("");
    // The highest rank wins whatever the order of the scopes: roles ranked 1 and 2 give the second
    // either way. On a tie the first stays, and a role that ranks no higher than the empty one is
    // not returned.
    if (rights::Rank(role) > rights::Rank(best)) best = role;
  }
  return best;
}

base::Result<void> SharedWithMe::MayWrite(const vsync::NoteID& note) const {
  const std::string role = SharedRole(note);
  // An empty role covers several cases alike: no identity, no scope carrying the note, no foreign
  // owner tag, or no active entry.
  if (role.empty()) return ErrNotSharedHere;
  if (!rights::RoleWrites(role)) return ErrSharedReadOnly;
  return base::Ok();
}

base::Result<std::string> SharedWithMe::SharedBody(const vsync::NoteID& note) const {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, reconcile::ScopeStore::Of(vault_).Load(note));
  return notedoc::FileText(doc);
}

base::Result<reconcile::Opened> SharedWithMe::OpenSharedDoc(const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(MayWrite(note));
  return vault_.live().OpenDocByID(note);
}

base::Result<reconcile::Opened> SharedWithMe::ReopenSharedDoc(std::string_view shown,
                                                              const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(MayWrite(note));
  return vault_.live().ReopenDocByID(shown, note);
}

base::Result<void> SharedWithMe::RestoreSharedVersion(std::string_view body,
                                                      const vsync::NoteID& note) const {
  TAVRY_RETURN_IF_ERROR(MayWrite(note));
  // The old text is written as a new body edit, through the same call that a rename uses for its
  // heading.
  return vault_.edits().SetNoteBodyByID(body, note);
}

SharedAuthors SharedWithMe::Authors(const vsync::NoteID& note) const {
  SharedAuthors out;
  SharedScopes* shared = SharedScopes::Of(vault_);
  const membership::ScopeRegistry* registry = membership::ScopeRegistry::Of(vault_);
  if (!HasIdentity() || shared == nullptr || registry == nullptr) return out;
  vsync::DocStore& docs = reconcile::ScopeStore::Of(vault_);
  for (const vsync::ScopeID& scope : shared->carriers().ScopesCarrying(note)) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    if (!manifest.ok()) continue;
    base::Result<std::shared_ptr<const crdt::Doc>> profiles = docs.Peek(vsync::ProfilesID(scope));
    // Borrowed from `profiles`, which has to stay alive while names are resolved. Null when the
    // profiles cannot be read; the members are still gone through then, and `self` can still be
    // set.
    const crdt::Doc* names = profiles.ok() ? profiles->get() : nullptr;
    const membership::NamingMembers naming = membership::NamingMembersOf(**manifest, {});
    const std::string scope_hex = base::Hex(scope);
    const std::string me = registry->ScopeMemberID(scope);
    for (const auto& [id, member] : naming.members) {
      std::string name = membership::ResolveName(names, scope_hex, id, naming).value;
      // A member whose name resolves to nothing gets no entry. Where two scopes know the same id,
      // the later scope's name replaces the earlier.
      if (!name.empty()) out.names[id] = std::move(name);
      if (id == me) out.self = id;
    }
  }
  return out;
}

base::Result<vsync::NoteID> SharedWithMe::CreateSharedNote(const std::string& folder,
                                                           std::string_view title,
                                                           const vsync::ScopeID& scope) const {
  if (!HasIdentity()) return ErrNoSigningKey;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> manifest,
                         vault_.records().PeekScopeManifest(scope));
  const std::optional<std::string> role = CurrentRole(*manifest, scope);
  // No active entry, a role that does not write and a folder that is not live all give the same
  // error.
  if (!role || !rights::RoleWrites(*role) || !LiveIn(notedoc::ScopeTree(*manifest), folder)) {
    return ErrMayNotCreateInFolder;
  }
  vsync::NoteID note{};
  base::RandomBytes(note);
  // The claim comes first, so a failed claim returns before the document is created. Both calls
  // are given the same id and folder, so that the scope and the note agree on where it lies.
  TAVRY_RETURN_IF_ERROR(CreationClaim(vault_).ClaimIn(note, scope, folder));
  const std::string trimmed(base::TrimSpace(title));
  // The title "Plan" gives "# Plan\n\n"; a blank title gives an empty body rather than a bare "#".
  const std::string body = trimmed.empty() ? "" : "# " + trimmed + "\n\n";
  TAVRY_RETURN_IF_ERROR(
      vault_.edits().CreateByID(note, body, notefile::NameForTitle(trimmed) + ".md", folder));
  return note;
}

}  // namespace tavry::sharing
