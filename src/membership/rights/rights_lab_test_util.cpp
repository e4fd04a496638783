/*
 * Builds a membership document in memory with real Ed25519 signatures and answers rights questions
 * about it through the rights code under test. The writers fill a record, sign it with the given
 * person's key and append it to `doc` without asking whether that person may write it, so a test
 * can also store records that the rule table drops. The constructor fixes the scope first, because
 * the signed bindings are computed from it. Queries build a new rule table on each call, so a
 * record added between two calls shows in the second.
 */
#include "membership/rights/rights_lab_test_util.h"

#include <array>

#include "membership/rights/agent_ceiling.h"
#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/role_query.h"
#include "notedoc/manifest/member_cert.h"

namespace tavry::membership::rights {
namespace {

std::string RandomHex16() {
  std::array<uint8_t, 16> b{};
  base::RandomBytes(b);
  return base::Hex(b);
}

// Leaves the signature empty: the binding to sign is computed from the filled record, so the
// caller signs last.
FolderRule Unsigned(std::string folder, std::string member, bool allow, std::string role,
                    std::string by, int64_t at) {
  FolderRule r;
  r.folder = std::move(folder);
  r.member = std::move(member);
  r.allow = allow;
  r.role = std::move(role);
  r.set_by = std::move(by);
  r.at = at;
  return r;
}

Bytes Pub(const LabPerson& p) { return Bytes(p.keys.pub.begin(), p.keys.pub.end()); }

}  // namespace

// A member id is the user id of the member's signing key, as the chain walk finds the founder.
LabPerson NewLabPerson() {
  base::Ed25519Pair keys = base::Ed25519Random();
  return {notedoc::UserIDHex(keys.pub), keys};
}

void CertifyMember(Member& m, const std::string& scope_hex, const LabPerson& by) {
  m.cert = SignBinding(by.keys.priv.span(), MemberBinding(scope_hex, m));
}

// Scope and founder must be in place before the joins, as Join signs over the scope with an
// earlier member's key. The clock starts at 1000, so the founder is added at 1001, admin at 1002,
// reader at 1003 and forger at 1004. `outsider` gets keys but no record in `doc`.
RightsLab::RightsLab(std::string scope_hex) : owner(NewLabPerson()), outsider(NewLabPerson()) {
  doc.scope_hex = scope_hex.empty() ? RandomHex16() : std::move(scope_hex);
  doc.founder = Pub(owner);
  doc.heads = "h0";
  Member founder;
  // The founder adds and certifies itself; the other certificates lead back to it, admin directly,
  // reader and forger through admin.
  founder.id = founder.added_by = owner.id;
  founder.sign_pub = Pub(owner);
  // Filler without a private half in LabPerson. It is set before CertifyMember, which signs the
  // record as it stands.
  founder.box_pub = Bytes(32, 7);
  founder.role = "owner";
  founder.added_at = Tick();
  CertifyMember(founder, doc.scope_hex, owner);
  doc.members[owner.id] = founder;
  admin = Join(owner, "admin");
  reader = Join(admin, "reader");
  forger = Join(admin, "writer");
}

// The rank of `by` is not checked here. The private key is kept only in the returned LabPerson, so
// a caller that drops it can't sign as this member later.
LabPerson RightsLab::Join(const LabPerson& by, const std::string& role, const std::string& person) {
  LabPerson p = NewLabPerson();
  Member m;
  m.id = p.id;
  m.sign_pub = Pub(p);
  m.box_pub = Bytes(32, 9);
  m.role = role;
  m.added_by = by.id;
  m.added_at = Tick();
  m.person = person;
  CertifyMember(m, doc.scope_hex, by);
  doc.members[p.id] = m;
  return p;
}

// Without a live entry the id is the first 16 bytes of a SHA-256 over scope and path, 32 hex
// digits. The same path in the same scope therefore gives the same id, and a rule can name a
// folder that was never registered.
std::string RightsLab::FolderID(const std::string& path) const {
  // A registry taken from a real vault keeps its own ids.
  for (const auto& [id, entry] : registry) {
    if (entry.path == path && reconcile::IsLive(entry)) return id;
  }
  const auto h = base::Sha256Parts({base::Bytes(doc.scope_hex), base::Bytes(path)});
  return base::Hex(base::ByteSpan(h).first(16));
}

std::string RightsLab::Folder(const std::string& path) {
  const std::string id = FolderID(path);
  registry[id] = FolderEntry{path, 0, 1};
  return id;
}

FolderRule RightsLab::Rule(const LabPerson& by, const std::string& path, const std::string& subject,
                           bool allow, const std::string& role, int64_t at) {
  // An explicit time leaves the clock alone: in a new lab, a rule at 5000 followed by one with
  // `at` 0 gives the second 1005, so it counts as the older.
  FolderRule r = Unsigned(FolderID(path), subject, allow, role, by.id, at != 0 ? at : Tick());
  r.sig = SignBinding(by.keys.priv.span(), FolderRuleBinding(kFolderRuleLabel, doc.scope_hex, r));
  doc.rules[r.folder].push_back(r);
  return r;
}

FolderRule RightsLab::GroupRule(const LabPerson& by, const std::string& path,
                                const std::string& group, bool allow, const std::string& role,
                                int64_t at) {
  FolderRule r = Unsigned(FolderID(path), group, allow, role, by.id, at != 0 ? at : Tick());
  // The label differs from the one in Rule and must match the one RuleTableOf verifies group rules
  // with.
  r.sig =
      SignBinding(by.keys.priv.span(), FolderRuleBinding(kFolderGroupRuleLabel, doc.scope_hex, r));
  doc.group_rules[r.folder].push_back(r);
  return r;
}

void RightsLab::Group(const LabPerson& by, const std::string& id, const std::string& name) {
  // Qualified because inside the class the plain name finds this method, not the record type.
  rights::Group g;
  g.id = id;
  g.name = name;
  g.by = by.id;
  g.at = Tick();
  g.sig = SignBinding(by.keys.priv.span(), GroupBinding(doc.scope_hex, g));
  doc.groups.push_back(g);
}

// May run before the group itself is written: the table reads all groups before it reads
// memberships.
void RightsLab::GroupMember(const LabPerson& by, const std::string& group,
                            const std::string& person) {
  rights::GroupMember g;
  g.group = group;
  g.person = person;
  g.by = by.id;
  g.at = Tick();
  g.sig = SignBinding(by.keys.priv.span(), GroupMemberBinding(doc.scope_hex, g));
  doc.group_members.push_back(g);
}

namespace {

void Retire(RuleMap& map, std::string_view map_name, const std::string& scope_hex,
            const LabPerson& by, const std::string& folder, const std::string& subject, int64_t at,
            bool signed_by) {
  auto& list = map[folder];
  // Searches from the back, so it marks the record appended last, which need not be the one with
  // the latest time. Without a match nothing is marked.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->member != subject) continue;
    it->removed.at = at;
    if (signed_by) {
      // `by` and the time go in before signing, because the binding is computed from `removed` as
      // well as from the rule's own key and time.
      it->removed.by = by.id;
      it->removed.sig =
          SignBinding(by.keys.priv.span(),
                      RetirementBinding(scope_hex, map_name, RuleKey(*it), it->at, it->removed));
    }
    return;
  }
}

}  // namespace

void RightsLab::RetireRule(const LabPerson& by, const std::string& path, const std::string& subject,
                           bool signed_by) {
  Retire(doc.rules, kRulesMap, doc.scope_hex, by, FolderID(path), subject, Tick(), signed_by);
}

FolderRule RightsLab::Ceiling(const LabPerson& by, const std::string& path,
                              const std::string& ceiling, int64_t at) {
  // "none" is stored as a deny with an empty role, "commenter" as an allow with that role.
  const bool allow = ceiling != "none";
  FolderRule r = Unsigned(FolderID(path), std::string(kAgentsMember), allow, allow ? ceiling : "",
                          by.id, at != 0 ? at : Tick());
  r.sig = SignBinding(by.keys.priv.span(), FolderRuleBinding(kAgentCeilingLabel, doc.scope_hex, r));
  doc.agent_rules[r.folder].push_back(r);
  return r;
}

void RightsLab::RetireCeiling(const LabPerson& by, const std::string& path, bool signed_by) {
  Retire(doc.agent_rules, kAgentRulesMap, doc.scope_hex, by, FolderID(path),
         std::string(kAgentsMember), Tick(), signed_by);
}

std::string RightsLab::CeilingAt(const std::string& path) const {
  return AgentCeilingAlong(*Table(), ChainAt(registry, grafted, path).steps);
}

// A snapshot: records written later don't reach a table already returned, so a test can hold the
// states before and after a rule side by side.
std::shared_ptr<const RuleTable> RightsLab::Table() const {
  return std::make_shared<const RuleTable>(RuleTableOf(doc, {}));
}

std::string RightsLab::RoleAt(const LabPerson& who, const std::string& path) const {
  const auto table = Table();
  // `in` holds a bare pointer, so `table` must stay alive until RoleAlong returns. Someone with no
  // member record, such as `outsider`, gets "owner" here.
  RoleInputs in{"", true, HomeDoc::kRead, table.get(), who.id};
  return RoleAlong(in, [&] { return ChainAt(registry, grafted, path); });
}

// Asks for the chain by folder id, which is broken when a folder above is not live, while RoleAt
// goes by path and also accepts a path with no folder of its own.
WriteAnswer RightsLab::AllowsWrite(const LabPerson& who, const std::string& folder_path) const {
  return FolderAllowsWrite(*Table(), who.id, [&]() -> std::optional<Chain> {
    return FolderChain(registry, grafted, FolderID(folder_path));
  });
}

}  // namespace tavry::membership::rights
