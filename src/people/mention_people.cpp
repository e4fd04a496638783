/*
 * Turns the membership and profile documents of a note's scopes into rows of people, and mention
 * words into ids. CollectScope feeds one scope into a PeopleCollector, joining ids that belong to
 * one person; NotePeople and MentionTargets run it over several scopes and then ask the collector
 * for the folded rows. NotePeople also hands over who is present and who edited last, both keyed
 * by user id. AllSelfIDs bypasses the collector and gathers this person's ids in a set.
 */
#include "people/mention_people.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/merged_people.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/shared_scopes.h"
#include "syncround/presence_in_notes.h"
#include "syncround/vault_round.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// Changes that keep the note's bookkeeping rather than edit what it says.
bool CountsAsEdit(const std::string& summary) {
  // The summary must match exactly, so "comment" is passed over while an empty or unlisted summary
  // counts as an edit.
  for (const char* other : {"head", "path", "assets", "delete", "comment", "restore"}) {
    if (summary == other) return false;
  }
  return true;
}

bool NamesMe(std::string_view word) { return word == "me" || word == "myself" || word == "ich"; }

}  // namespace

void MentionPeople::CollectScope(PeopleCollector& c, bool reads, const vsync::ScopeID& scope) {
  reconcile::Coordinator& vault = reads_.Vault();
  // A scope whose membership document fails to load adds no one and reports nothing, so callers
  // carry on with their other scopes.
  auto manifest = vault.records().PeekScopeManifest(scope);
  HomeRights* rights = HomeRights::Of(vault);
  if (!manifest.ok() || rights == nullptr) return;
  auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(scope));
  // Without profiles the members are still added; just the merges below are lost. The raw pointer
  // borrows from `profiles`, which has to stay in place until the last use of `names`.
  const crdt::Doc* names = profiles.ok() ? profiles->get() : nullptr;
  const std::shared_ptr<const ScopeReading> reading = reads_.Reading(scope, **manifest);
  const NamingMembers& naming = reading->naming;
  const std::string hex = base::Hex(scope);
  const std::string me = reads_.MemberIDIn(scope);
  for (const auto& [id, m] : naming.members) {  // ascending
    if (id.empty()) continue;
    // Removed members are added too, with `active` and `reads` false, so an id mentioned in the
    // note can still be resolved to them.
    c.Add(id, {.name = ResolveName(names, hex, id, naming),
               .reads = reads && m.Active(),
               .active = m.Active(),
               .added_at = m.added_at,
               .me = !me.empty() && id == me,
               .vouched = reads});
    // Two keys that name the same person id end up in one row: ann1 and ann2, each with person
    // "ann", are joined through "ann".
    if (!m.person.empty() && m.person != id) c.Join(id, m.person);
  }
  if (names == nullptr) return;
  for (const auto& [id, merged] : notedoc::Merged(*names, hex, naming.members)) {
    for (const std::string& other : merged->ids) c.Join(merged->ids.front(), other);
  }
}

std::vector<MentionPerson> MentionPeople::NotePeople(const vsync::NoteID& note) {
  reconcile::Coordinator& vault = reads_.Vault();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  if (!ring) return {};
  PeopleCollector c;
  std::set<vsync::ScopeID> seen;
  const vsync::ScopeID own = ring->ScopeOf(note);
  std::vector<vsync::ScopeID> carriers;
  if (sharing::SharedScopes* shared = sharing::SharedScopes::Of(vault)) {
    carriers = shared->carriers().ScopesCarrying(note);
  }
  std::sort(carriers.begin(), carriers.end());  // by their hex form, which sorts alike
  // Marking the carriers beforehand keeps the later walk from collecting them again with `reads`
  // false.
  for (const vsync::ScopeID& scope : carriers) seen.insert(scope);
  CollectScope(c, true, own);
  for (const vsync::ScopeID& scope : carriers) {
    if (scope != own) CollectScope(c, true, scope);
  }
  seen.insert(own);
  // This person gets a row even when the membership document of the note's own scope did not load
  // and CollectScope added nobody.
  if (const std::string me = reads_.MemberIDIn(own); !me.empty()) {
    c.Add(me,
          {.name = {}, .reads = true, .active = true, .added_at = 0, .me = true, .vouched = true});
  }
  std::set<std::string> unknown;
  for (const std::string& id : vault.notes().MentionsOf(note)) {
    if (!c.Knows(id)) unknown.insert(id);
  }
  auto walk = [&](const vsync::ScopeID& scope) {
    // The test for `unknown` comes first, so the walk stops opening documents once each mention is
    // resolved. If Zoe is a member of just a third scope, that scope is collected whole, its other
    // members included, and scopes after it are skipped.
    if (unknown.empty() || !seen.insert(scope).second) return;
    CollectScope(c, false, scope);
    std::erase_if(unknown, [&](const std::string& id) { return c.Knows(id); });
  };
  walk(vault.VaultId());
  const std::shared_ptr<const vsync::ScopeSet> held = ring->Scopes();  // outlives the loop
  for (const auto& [scope, keys] : held->scopes) walk(scope);
  const std::set<std::string> present = PresentUsers(note);
  const std::map<std::string, int64_t> edits = LastEdits(note);
  return c.People(&present, &edits);
}

std::set<std::string> MentionPeople::PresentUsers(const vsync::NoteID& note) {
  syncround::VaultRound* round = syncround::VaultRound::Of(reads_.Vault());
  return round == nullptr ? std::set<std::string>{} : round->presence().PresentUsers(note);
}

std::map<std::string, int64_t> MentionPeople::LastEdits(const vsync::NoteID& note) {
  std::map<std::string, int64_t> out;
  auto versions = reconcile::ScopeStore::Of(reads_.Vault()).versions().Versions(note);
  if (!versions.ok()) return out;
  for (const vsync::Version& v : *versions) {
    // An unsigned version proves no author, so its user is not credited with an edit.
    if (!v.is_signed || !CountsAsEdit(v.summary)) continue;
    int64_t& at = out[base::Hex(v.user)];
    // The largest time wins whatever order the versions come in: 500 followed by 300 stays 500.
    at = std::max(at, v.time);
  }
  return out;
}

std::vector<std::string> MentionPeople::MentionTargets(const std::string& word) {
  const std::string folded = base::ToLower(base::TrimSpace(word));
  // An empty string is found in any name, so without this return a blank word would target
  // everybody.
  if (folded.empty()) return {};
  // The whole word is compared, so "me" never reaches the name search and does not match "James",
  // while "mel" is looked up as a name.
  if (NamesMe(folded)) return AllSelfIDs();
  reconcile::Coordinator& vault = reads_.Vault();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  if (!ring) return {};
  PeopleCollector c;
  CollectScope(c, false, vault.VaultId());
  const std::shared_ptr<const vsync::ScopeSet> held = ring->Scopes();  // outlives the loop
  for (const auto& [scope, keys] : held->scopes) CollectScope(c, false, scope);
  std::vector<std::string> out;
  for (MentionPerson& row : c.People(nullptr, nullptr)) {
    if (base::ToLower(row.name).find(folded) == std::string::npos) continue;
    // A matching row gives all its ids, so a person is found under each key, not just the one that
    // carried the name.
    out.insert(out.end(), row.ids.begin(), row.ids.end());
  }
  return out;
}

std::vector<std::string> MentionPeople::NoteMentionIDs(const std::string& path) {
  reconcile::Coordinator& vault = reads_.Vault();
  const std::optional<vsync::NoteID> note = vault.notes().NoteIDForPath(path);
  return note ? vault.notes().MentionsOf(*note) : std::vector<std::string>{};
}

std::vector<std::string> MentionPeople::AllSelfIDs() {
  reconcile::Coordinator& vault = reads_.Vault();
  const std::shared_ptr<const VaultIdentity> identity = reads_.Identity();
  if (!vault.sync().CurrentKeyring() || identity == nullptr) return {};
  std::set<std::string> ids = People(vault).Authors().mine;
  for (const std::string& id : HomeUserIDs(*identity)) ids.insert(id);
  std::vector<vsync::ScopeID> scopes{vault.VaultId()};
  for (const HeldScope& s : reads_.HeldScopes()) scopes.push_back(s.id);
  for (const vsync::ScopeID& scope : scopes) {
    const std::string me = reads_.MemberIDIn(scope);
    if (me.empty()) continue;
    // Inserted before the documents are checked, so this scope's own id counts even when its
    // merges cannot be read.
    ids.insert(me);
    auto manifest = vault.records().PeekScopeManifest(scope);
    auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(scope));
    if (!manifest.ok() || !profiles.ok()) continue;
    const notedoc::MergedPeople merged =
        notedoc::Merged(**profiles, base::Hex(scope), notedoc::Members(**manifest));
    // Merges add the other ids recorded for the same person; the set drops those already found and
    // yields ascending order.
    if (auto it = merged.find(me); it != merged.end()) {
      ids.insert(it->second->ids.begin(), it->second->ids.end());
    }
  }
  return {ids.begin(), ids.end()};
}

}  // namespace tavry::membership
