/*
 * Answers who can see a note or folder, from the membership documents of the scopes held here.
 * Each document is read into two shared readings, a listing (notes, members, invitations) and the
 * people with their names, and each is kept under a key made from the state it was read from. The
 * public questions pick scopes, fetch these readings and merge them into sorted results. Readings
 * hold nothing that depends on the clock; whether an invitation is still open is judged when the
 * question is asked.
 */
#include "membership/scopes/scope_audience.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/manifest_read.h"
#include "membership/members_list.h"
#include "membership/scopes/held_keys.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/profiles.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

// The vouched name and the subject's own.
std::pair<std::string, std::string> TwoNames(const crdt::Doc* profiles, const std::string& hex,
                                             const std::string& subject,
                                             const NamingMembers& members) {
  auto found = members.members.find(subject);
  // The subject may be an invitation's link instead of a member id. It then has no record here,
  // and an empty one stands in for it.
  const notedoc::Member record = found == members.members.end() ? notedoc::Member{} : found->second;
  std::string vouched = VouchedName(profiles, hex, subject, members, record);
  // Without a profiles document there is no self-given name to verify, so only the vouched name is
  // answered.
  if (profiles == nullptr) return {std::move(vouched), ""};
  std::string own = notedoc::VerifiedSelfField(*profiles, hex, subject, "name", record.sign_pub);
  return {std::move(vouched), UsableName(own) ? std::move(own) : ""};
}

// The naming right, judged on this person's certified record as every right is.
bool MayName(const NamingMembers& members, const std::string& me) {
  // The id is empty when there is no identity, and then nobody may name.
  return !me.empty() && members.givers.contains(me);
}

// The listing's scope as it stands at `now`.
ScopeInfo InfoAt(const ScopeListing& l, int64_t now) {
  ScopeInfo info = l.info;
  // Counted afresh each time because a deadline passes without any edit to the document: an
  // invitation with deadline 5000 counts at 5000 and no longer at 5001, though the listing is the
  // same.
  info.pending = std::count_if(l.unredeemed.begin(), l.unredeemed.end(),
                               [&](const notedoc::Invite& i) { return i.Open(now); });
  return info;
}

// The id breaks ties, so scopes sharing a name keep a steady order.
bool ByNameThenID(const ScopeInfo& a, const ScopeInfo& b) {
  return std::tie(a.name, a.id) < std::tie(b.name, b.id);
}

}  // namespace

std::vector<vsync::ScopeID> ScopeIDs(const std::vector<ScopeInfo>& scopes) {
  std::vector<vsync::ScopeID> ids;
  for (const ScopeInfo& s : scopes) {
    // An id that does not parse is dropped, so the result may be shorter than the input.
    if (std::optional<vsync::ScopeID> id = ParseScope(s.id)) ids.push_back(*id);
  }
  return ids;
}

// With a registry attached to the vault, the readings are those of the registry; otherwise this
// object's own are used.
ScopeAudiences::ScopeAudiences(reconcile::Coordinator& vault, const VaultNames& names,
                               std::shared_ptr<const VaultIdentity> identity)
    : vault_(vault),
      names_(names),
      identity_(std::move(identity)),
      readings_(ScopeRegistry::Of(vault) ? ScopeRegistry::Of(vault)->Audiences() : own_) {}

std::string ScopeAudiences::MemberIDIn(const vsync::ScopeID& scope) const {
  if (identity_ == nullptr) return "";
  return UserIn(vault_, *identity_, scope).id.Hex();
}

bool ScopeAudiences::Founded(const vsync::ScopeID& scope, const crdt::Doc& manifest) const {
  if (identity_ == nullptr) return false;
  const std::vector<uint8_t> founder = notedoc::Founder(manifest);
  const std::array<uint8_t, 32> mine = UserIn(vault_, *identity_, scope).sign_pub;
  // Both ends are given for both ranges, so a founder that is not 32 bytes long compares as
  // unequal instead of being read past its end.
  return std::equal(founder.begin(), founder.end(), mine.begin(), mine.end());
}

ScopeListing ScopeAudiences::ReadListing(const vsync::ScopeID& scope,
                                         const crdt::Doc& manifest) const {
  ScopeListing l;
  l.info = {base::Hex(scope), notedoc::ScopeName(manifest)};
  for (auto& [id, entry] : notedoc::ScopeNotes(manifest)) {
    if (!entry.Live()) continue;
    ++l.info.notes;
    // A live note with no reasons still adds to the count but is not among the carried ones, so
    // NoteScopes does not find it.
    if (!entry.Reasons().empty()) l.carried.emplace(id, std::move(entry));
  }
  const std::string me = MemberIDIn(scope);
  // This person is left out: three active members, one of them this person, give 2. Without an
  // identity the id is empty and everyone active counts.
  for (const auto& [id, m] : notedoc::Members(manifest)) l.info.members += m.Active() && id != me;
  l.info.mine = Founded(scope, manifest);
  l.unredeemed = UnredeemedInvites(manifest);
  return l;
}

ScopePeople ScopeAudiences::ReadPeople(const vsync::ScopeID& scope, const crdt::Doc& manifest,
                                       const crdt::Doc* profiles) const {
  const std::string hex = base::Hex(scope);
  const std::string me = MemberIDIn(scope);
  const NamingMembers members = names_.Naming(scope, manifest);
  ScopePeople out;
  out.may_name = MayName(members, me);
  for (const auto& [id, m] : members.members) {
    if (!m.Active()) continue;
    auto [name, self_name] = TwoNames(profiles, hex, id, members);
    const bool is_me = !me.empty() && id == me;
    // Naming oneself is not offered here, even to someone who may name the others.
    out.people.push_back({hex, id, std::move(name), std::move(self_name), Fingerprint(id), m.role,
                          m.added_at, is_me, out.may_name && !is_me});
  }
  for (const notedoc::Invite& invite : UnredeemedInvites(manifest)) {
    // Someone invited has no name of their own yet, so just the vouched name is kept, under the
    // link.
    out.invite_names[invite.link] = TwoNames(profiles, hex, invite.link, members).first;
  }
  return out;
}

std::shared_ptr<const ScopeListing> ScopeAudiences::ListingOf(const vsync::ScopeID& scope,
                                                              const crdt::Doc& manifest) const {
  // The key joins the document's heads with this person's id in the scope, since the counts and
  // the founder check depend on both. Anything new that ReadListing comes to depend on must join
  // the key, or an old reading could be served.
  return readings_.listings.Get(scope, HeadsKey(manifest) + "/" + MemberIDIn(scope),
                                [&] { return ReadListing(scope, manifest); });
}

std::shared_ptr<const ScopePeople> ScopeAudiences::PeopleOf(const vsync::ScopeID& scope,
                                                            const crdt::Doc& manifest) const {
  const std::shared_ptr<const crdt::Doc> profiles = ProfilesOf(scope);
  const rights::Bytes pinned = names_.PinnedFor(scope);
  // Names also depend on the profiles document and the pinned key, so both are part of this key.
  // The dash keeps a missing profiles document apart from a loaded one.
  const std::string key = HeadsKey(manifest) + "/" + (profiles ? HeadsKey(*profiles) : "-") + "/" +
                          base::Hex(pinned) + "/" + MemberIDIn(scope);
  return readings_.people.Get(scope, key,
                              [&] { return ReadPeople(scope, manifest, profiles.get()); });
}

std::shared_ptr<const crdt::Doc> ScopeAudiences::ProfilesOf(const vsync::ScopeID& scope) const {
  auto doc = reconcile::ScopeStore::Of(vault_).Peek(vsync::ProfilesID(scope));
  // A profiles document that does not load costs names, not people: the readers take null and
  // still list every active member.
  return doc.ok() ? *doc : nullptr;
}

std::vector<ScopeInfo> ScopeAudiences::Scopes() const {
  // One time for the whole list, so all scopes are judged at the same instant.
  const int64_t now = base::NowUnixMillis();
  std::vector<ScopeInfo> scopes;
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    scopes.push_back(InfoAt(*ListingOf(scope, *doc), now));
  }
  std::sort(scopes.begin(), scopes.end(), ByNameThenID);
  return scopes;
}

std::vector<ScopeInfo> ScopeAudiences::NoteScopes(const vsync::NoteID& note) const {
  const int64_t now = base::NowUnixMillis();
  const std::string hex = base::Hex(note);
  std::vector<ScopeInfo> scopes;
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    const std::shared_ptr<const ScopeListing> l = ListingOf(scope, *doc);
    if (l->carried.contains(hex)) scopes.push_back(InfoAt(*l, now));
  }
  return scopes;
}

std::vector<ScopeInfo> ScopeAudiences::FolderScopes(std::string_view path) const {
  std::set<std::string> ids;
  for (const auto& [id, entry] : vault_.folders().FolderSnapshot()) {
    // Paths must match exactly, so a grant on a parent folder is not found here. Several live
    // folder ids may share one path, and a grant on any of them counts.
    if (entry.deleted_at == 0 && entry.path == path) ids.insert(id);
  }
  const int64_t now = base::NowUnixMillis();
  std::vector<ScopeInfo> scopes;
  // No live folder at this path means no grant can match, so the membership documents are not
  // read.
  if (ids.empty()) return scopes;
  for (const auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    const auto grants = notedoc::ScopeFolders(*doc);
    if (std::any_of(grants.begin(), grants.end(),
                    [&](const auto& g) { return g.second.Live() && ids.contains(g.first); })) {
      scopes.push_back(InfoAt(*ListingOf(scope, *doc), now));
    }
  }
  return scopes;
}

ShareAudience ScopeAudiences::AudienceOf(const std::vector<vsync::ScopeID>& scopes) const {
  ShareAudience a;
  const int64_t now = base::NowUnixMillis();
  std::map<std::string, ScopeInfo> held;
  // The pair's key is copied from the id before the value is moved from the same object.
  for (ScopeInfo& s : Scopes()) held.emplace(s.id, std::move(s));
  for (const vsync::ScopeID& scope : scopes) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    // A scope whose document does not load is passed over, and the audience is made of the rest.
    if (!manifest.ok()) continue;
    const std::string hex = base::Hex(scope);
    if (auto info = held.find(hex); info != held.end()) a.scopes.push_back(info->second);
    const std::shared_ptr<const ScopePeople> people = PeopleOf(scope, **manifest);
    // Someone who is in two of the scopes appears twice, since each entry belongs to its own
    // scope.
    a.people.insert(a.people.end(), people->people.begin(), people->people.end());
    for (const notedoc::Invite& invite : ListingOf(scope, **manifest)->unredeemed) {
      // The shared listing also holds revoked and expired invitations, so they are filtered out
      // here.
      if (!invite.Open(now)) continue;
      auto name = people->invite_names.find(invite.link);
      a.invites.push_back({hex, invite.link, name == people->invite_names.end() ? "" : name->second,
                           invite.role, invite.at, invite.redeem_by, people->may_name, ""});
    }
  }
  std::sort(a.scopes.begin(), a.scopes.end(), ByNameThenID);
  std::sort(a.people.begin(), a.people.end(), [](const SharePerson& x, const SharePerson& y) {
    return std::tie(x.since, x.id) < std::tie(y.since, y.id);
  });
  std::sort(a.invites.begin(), a.invites.end(), [](const ShareInvite& x, const ShareInvite& y) {
    return std::tie(x.created, x.link) < std::tie(y.created, y.link);
  });
  if (std::optional<vsync::ScopeID> target = ShareTarget(scopes)) a.scope = base::Hex(*target);
  return a;
}

ShareAudience ScopeAudiences::NoteAudience(const vsync::NoteID& note) const {
  const std::vector<vsync::ScopeID> scopes = ScopeIDs(NoteScopes(note));
  ShareAudience a = AudienceOf(scopes);
  const std::string hex = base::Hex(note);
  for (const vsync::ScopeID& scope : scopes) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    if (!manifest.ok()) continue;
    const std::shared_ptr<const ScopeListing> l = ListingOf(scope, **manifest);
    if (auto entry = l->carried.find(hex); entry != l->carried.end()) {
      // Any reason besides a direct share marks the note as inherited, even next to a direct one:
      // "direct" alone leaves the flag false, while "direct" with one other reason sets it.
      for (const std::string& reason : entry->second.Reasons()) a.inherited |= reason != "direct";
    }
  }
  return a;
}

ShareAudience ScopeAudiences::FolderAudience(std::string_view path) const {
  return AudienceOf(ScopeIDs(FolderScopes(path)));
}

std::optional<vsync::ScopeID> ScopeAudiences::ShareTarget(
    const std::vector<vsync::ScopeID>& scopes) const {
  std::optional<vsync::ScopeID> target;
  if (identity_ == nullptr) return target;
  for (const vsync::ScopeID& scope : scopes) {
    auto manifest = vault_.records().PeekScopeManifest(scope);
    if (!manifest.ok() || !ListingOf(scope, **manifest)->info.mine) continue;
    // Taking the smallest id makes the choice independent of the order in which the scopes are
    // given. Scopes this person did not found are never chosen.
    if (!target || scope < *target) target = scope;
  }
  return target;
}

bool ScopeAudiences::MayNameIn(const vsync::ScopeID& scope) const {
  auto manifest = vault_.records().PeekScopeManifest(scope);
  return manifest.ok() && PeopleOf(scope, **manifest)->may_name;
}

std::vector<ShareCandidate> ScopeAudiences::ShareCandidates(
    const std::vector<ScopeInfo>& leave_out) const {
  const std::vector<vsync::ScopeID> left = ScopeIDs(leave_out);
  const std::set<vsync::ScopeID> skip(left.begin(), left.end());
  std::vector<ShareCandidate> candidates;
  for (const ScopeInfo& info : Scopes()) {
    const std::optional<vsync::ScopeID> scope = ParseScope(info.id);
    // Only scopes founded by this person are offered, less those the caller leaves out.
    if (!scope || skip.contains(*scope) || !info.mine) continue;
    auto manifest = vault_.records().PeekScopeManifest(*scope);
    if (!manifest.ok()) continue;
    // A copy, because the reading is shared and const while the list is trimmed and reordered
    // below.
    std::vector<SharePerson> people = PeopleOf(*scope, **manifest)->people;
    std::erase_if(people, [](const SharePerson& p) { return p.me; });
    // A scope whose only active member is this person has nobody to suggest.
    if (people.empty()) continue;
    std::sort(people.begin(), people.end(),
              [](const SharePerson& x, const SharePerson& y) { return x.id < y.id; });
    candidates.push_back({info.id, info.name, std::move(people)});
  }
  return candidates;
}

}  // namespace tavry::membership
