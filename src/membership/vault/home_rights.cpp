#include "membership/vault/home_rights.h"

#include "base/log.h"
#include "membership/confirm_member.h"
#include "membership/device_keys.h"
#include "membership/manifest_read.h"
#include "membership/rights/rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_part.h"

namespace tavry::membership {

HomeRights::HomeRights(reconcile::Coordinator& vault, HomeSelf self,
                       std::shared_ptr<reconcile::RightsSource> no_identity)
    : vault_(vault), self_(std::move(self)), no_identity_(std::move(no_identity)) {}

namespace {

// What the vault keeps so that HomeRights::Of finds the seam's rights.
class Holder final : public reconcile::VaultPart {
 public:
  explicit Holder(std::shared_ptr<HomeRights> rights) : rights(std::move(rights)) {}
  const std::shared_ptr<HomeRights> rights;
};

}  // namespace

HomeRights& HomeRights::AttachTo(reconcile::Coordinator& vault, reconcile::VaultSeams& seams,
                                 HomeSelf self) {
  auto rights = std::make_shared<HomeRights>(vault, std::move(self), std::move(seams.rights));
  seams.rights = rights;
  return *vault.Attach(std::make_unique<Holder>(std::move(rights))).rights;
}

HomeRights* HomeRights::Of(reconcile::Coordinator& vault) {
  Holder* held = vault.Find<Holder>();
  return held == nullptr ? nullptr : held->rights.get();
}

HomeRights::Home HomeRights::ReadHome() {
  auto peeked = vault_.records().PeekManifest();
  if (!peeked.ok()) return {rights::HomeDoc::kUnreadable, nullptr};
  const crdt::Doc& doc = **peeked;
  const std::string heads = HeadsKey(doc);
  if (heads.empty()) return {rights::HomeDoc::kAbsent, nullptr};
  return {rights::HomeDoc::kRead,
          cache_.Get(heads, self_.pinned_founder, [&] { return ReadMembership(doc); })};
}

rights::Chain HomeRights::ChainAt(std::string_view path) {
  return rights::ChainAt(vault_.folders().FolderSnapshot(), {}, path);
}

std::string HomeRights::RoleAlong(absl::FunctionRef<rights::Chain()> chain) {
  const Home home = ReadHome();
  const rights::RoleInputs in{.limited_role = self_.limited_role,
                              .has_identity = !self_.id.empty(),
                              .home = home.state,
                              .table = home.table.get(),
                              .self_id = self_.id};
  return rights::RoleAlong(in, chain);
}

std::string HomeRights::RoleAt(std::string_view path) {
  if (self_.id.empty() && no_identity_ != nullptr) return no_identity_->RoleAt(path);
  return RoleAlong([&] { return ChainAt(path); });
}

std::string HomeRights::RoleOfNote(const vsync::NoteID& note) {
  if (self_.id.empty() && no_identity_ != nullptr) return no_identity_->RoleAt("");
  return RoleAlong([&] { return NoteChain(note).value_or(rights::Chain{}); });
}

base::Result<void> HomeRights::MayRotateKey() { return reconcile::ErrNoMembershipYet; }

std::vector<std::string> HomeRights::NamesFor(const std::string&, const vsync::NoteID&) {
  return {};
}

std::shared_ptr<const rights::RuleTable> HomeRights::HomeRules() { return ReadHome().table; }

std::optional<std::pair<rights::FolderRights, bool>> HomeRights::FolderRightsAt(
    std::string_view path) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return std::nullopt;
  if (path.empty()) return std::make_pair(rights::RootRights(*table), false);
  const rights::Chain chain = ChainAt(path);
  return std::make_pair(rights::RightsAlong(*table, chain.steps), chain.broken);
}

std::optional<rights::Chain> HomeRights::NoteChain(const vsync::NoteID& note) {
  const std::optional<std::string> path = vault_.notes().NotePath(note);
  if (!path) return std::nullopt;
  const size_t slash = path->rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string folder = vault_.folders().FolderIDAt(std::string_view(*path).substr(0, slash));
  if (folder.empty()) return rights::Chain{{}, true};
  return rights::FolderChain(vault_.folders().FolderSnapshot(), {}, folder);
}

rights::FolderRole HomeRights::FolderRoleOf(const std::string& member_hex,
                                            const vsync::NoteID& note) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return {};
  return rights::FolderRoleOf(*table, member_hex, [&] { return NoteChain(note); });
}

rights::WriteAnswer HomeRights::FolderAllowsWrite(const std::string& member_hex,
                                                  const vsync::NoteID& note) {
  const std::shared_ptr<const rights::RuleTable> table = HomeRules();
  if (table == nullptr) return rights::WriteAnswer::kYes;
  return rights::FolderAllowsWrite(*table, member_hex, [&] { return NoteChain(note); });
}

base::Result<bool> HomeRights::EditManifest(MembershipEdit edit) {
  TAVRY_ASSIGN_OR_RETURN(bool changed,
                         vault_.records().EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                           return EditMembership(doc, edit);
                         }));
  if (changed) {
    RefreshManifestCache();
    MembershipChanged();
  }
  return changed;
}

void HomeRights::MembershipChanged() {
  std::shared_ptr<const std::function<void()>> hook = hook_.Get();
  if (hook != nullptr) vault_.Background([hook] { (*hook)(); });
}

void HomeRights::RefreshManifestCache() {
  base::MutexLock lock(refresh_mu_);
  auto peeked = vault_.records().PeekManifest();
  if (!peeked.ok()) {
    base::Logf("[identity] reading the membership document for attribution: {}",
               peeked.error().Text());
    return;
  }
  const rights::Membership home = ReadMembership(**peeked);
  const auto table = cache_.Get(home.heads, self_.pinned_founder, [&] { return home; });
  // A scope's certificates are checked from its own founder: no scope's founder is pinned here.
  std::vector<rights::Membership> scopes;
  for (const auto& doc : vault_.records().PeekScopeManifests()) {
    scopes.push_back(ReadMembership(*doc));
  }
  std::vector<rights::RuleTable> tables;
  tables.reserve(scopes.size());
  std::vector<ScopeDoc> pairs;
  for (const rights::Membership& m : scopes) {
    tables.push_back(rights::RuleTableOf(m, {}));
    pairs.emplace_back(&m, &tables.back());
  }
  verifier_.Replace(BuildDeviceKeys(home, *table, pairs));
}

base::Result<bool> HomeRights::Adopt(const AdoptInputs& in) {
  auto adopted = EditManifest(
      [&](rights::Membership& m) -> base::Result<bool> { return AdoptMembership(m, in); });
  if (!adopted.ok()) {
    base::Logf("[identity] recording this device in the vault's membership: {}",
               adopted.error().Text());
  }
  return adopted;
}

base::Result<bool> HomeRights::ConfirmMember(const std::string& key,
                                             const std::optional<Admitter>& admitter) {
  return EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    const rights::RuleTable table = rights::RuleTableOf(m, self_.pinned_founder);
    return membership::ConfirmMember(m, table, key, admitter);
  });
}

}  // namespace tavry::membership
