/*
 * Builds the view of a plan's people for an owner or admin and writes it as JSON. RealmPeople
 * gathers the hub's members and invitations, the people document and the home node's list, and
 * MergePeople joins them into rows. The hub decides who is active or invited, the document adds
 * names, roles and vaults by invitation, and the list only sets the listed flag. A failure at the
 * hub or in reading the document ends the call, while an unreadable list does not.
 */
#include "orgs/realm_people.h"

#include <algorithm>

#include "orgs/realm_manager.h"

namespace tavry::orgs {
namespace {

// Any other state, such as "removing", sorts last.
int StateRank(const std::string& state) {
  if (state == "active") return 0;
  if (state == "invited") return 1;
  return 2;
}

std::map<std::string, std::string> GrantRoles(const vsync::RealmPerson& p) {
  std::map<std::string, std::string> out;
  for (const auto& [vault, grant] : p.vaults) out.emplace(vault, grant.role);
  return out;
}

// What a row takes from the person's record, for members and invitations alike.
void FromRecord(const vsync::RealmDoc& doc, const vsync::RealmPerson& p, RealmPersonView& row) {
  row.name = p.name;
  row.role = p.role;
  row.email = p.email;
  row.directory = p.directory;
  row.vaults = GrantRoles(p);
  if (p.kind == "service") {
    row.service = true;
    // Without a reference, or with one that has no record in the document, the field stays blank
    // and the row is still marked as a service.
    if (auto op = doc.people.find(p.op); !p.op.empty() && op != doc.people.end()) {
      row.op = op->second.name;
    }
  }
}

// For somebody the hub knows but the document does not: the hub's role stands in, and an empty one
// leaves the row's default.
void Unrecorded(const std::string& service_role, RealmPersonView& row) {
  row.unknown = true;
  if (!service_role.empty()) row.role = service_role;
}

}  // namespace

std::vector<RealmPersonView> MergePeople(const hubaccount::MemberList& members,
                                         const vsync::RealmDoc& doc,
                                         const std::set<std::string>& listed,
                                         const PeopleViewer& viewer) {
  std::vector<RealmPersonView> rows;
  rows.reserve(members.members.size() + members.invites.size());
  // Invitations that already have a row. Somebody marked removed whom the hub still lists
  // therefore appears once, as "active", and not again as "removing".
  std::set<std::string> shown;
  for (const hubaccount::MemberEntry& m : members.members) {
    RealmPersonView row;
    row.member = m.id;
    row.invite = m.invite;
    row.state = "active";
    row.listed = listed.count(m.id) != 0;
    row.since = m.created_at;
    if (auto p = doc.people.find(m.invite); p != doc.people.end()) {
      FromRecord(doc, p->second, row);
      row.nodes = int64_t(p->second.nodes.size());
    } else {
      Unrecorded(m.role, row);
    }
    // Comes after the record so that the viewer's role from its own membership wins over the
    // document's. An empty viewer id matches nobody.
    if (!viewer.member.empty() && m.id == viewer.member) {
      row.unknown = false;
      row.you = true;
      row.role = viewer.role;
    }
    shown.insert(m.invite);
    rows.push_back(std::move(row));
  }
  for (const hubaccount::MemberInviteState& inv : members.invites) {
    // The viewer's own invitation never gets an "invited" row.
    if (!viewer.invite.empty() && inv.id == viewer.invite) continue;
    RealmPersonView row;
    row.invite = inv.id;
    row.state = "invited";
    row.since = inv.created_at;
    row.expires_at = inv.expires_at;
    if (auto p = doc.people.find(inv.id); p != doc.people.end()) {
      FromRecord(doc, p->second, row);
      row.link = p->second.link;
    } else {
      Unrecorded(inv.role, row);
    }
    shown.insert(inv.id);
    rows.push_back(std::move(row));
  }
  for (const auto& [invite, p] : doc.people) {
    // What is left are people the hub no longer names. They are shown only while some node still
    // has to drop their key; with nothing pending they vanish from the view.
    if (shown.count(invite) != 0 || !p.Removed() || p.pending.empty()) continue;
    RealmPersonView row;
    row.member = p.member;
    row.invite = p.invite;
    row.name = p.name;
    row.role = p.role;
    row.state = "removing";
    row.nodes = int64_t(p.nodes.size());
    row.pending = int64_t(p.pending.size());
    row.since = p.added_at;
    rows.push_back(std::move(row));
  }
  // The viewer first, then by state, then oldest first: active since 5, active since 9, invited
  // since 1 come in that order. Being stable, the sort leaves rows equal in all three as they were
  // added.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RealmPersonView& a, const RealmPersonView& b) {
                     if (a.you != b.you) return a.you;
                     if (int ra = StateRank(a.state), rb = StateRank(b.state); ra != rb)
                       return ra < rb;
                     return a.since < b.since;
                   });
  return rows;
}

base::Result<RealmPeopleView> RealmPeople(reconcile::PersonContext& person, const std::string& dir,
                                          const std::string& org) {
  TAVRY_ASSIGN_OR_RETURN(RealmManager m, RealmManager::Of(person, dir, org));
  base::Result<hubaccount::MemberList> members = hubaccount::HubClient(m.hub(), m.cred()).Members();
  if (!members.ok()) return base::Error::Wrap("the plan's members: ", members.error());
  TAVRY_ASSIGN_OR_RETURN(RealmDocument doc, m.ReadDoc());
  std::set<std::string> listed;
  // A failed read is passed over: listed stays empty and every row says it is not listed.
  if (auto list = m.ReadList(m.home()); list.ok()) {
    for (const ListedMember& l : *list) {
      // A tag that is missing or does not open has an empty member and must not count as one.
      if (!l.tag.member.empty()) listed.insert(l.tag.member);
    }
  }
  RealmPeopleView view;
  const vsync::Membership& mine = m.mine();
  view.realm = ManagedRealm{org, m.hub(), mine.owner_name, mine.role};
  view.people = MergePeople(*members, doc.doc, listed, {mine.member, mine.invite, mine.role});
  // No further lists are given, so this counts the home node and the document's nodes, each
  // address once.
  view.nodes = int64_t(m.EveryNode(doc.doc, {}).size());
  if (m.owner()) {
    const vsync::RealmEntry& entry = m.entry();
    view.generation = entry.gen;
    // True while the previous generation's keys are still held or a later one is waiting, as with
    // gen 3 and pending_gen 4.
    view.rotating = m.prev().has_value() || entry.pending_gen > entry.gen;
  } else if (mine.chain) {
    view.generation = mine.chain->gen;
  }
  return view;
}

void WriteJson(base::JsonWriter& w, const RealmPersonView& p) {
  w.BeginObject();
  w.FieldUnlessEmpty("member", p.member).FieldUnlessEmpty("invite", p.invite);
  // Fields written with Field are present in every row, so a reader can tell "listed" false from a
  // missing key. The others are left out when empty.
  w.Field("name", p.name).Field("role", p.role).Field("state", p.state).Field("listed", p.listed);
  w.FieldUnlessEmpty("nodes", p.nodes).FieldUnlessEmpty("pending", p.pending);
  w.FieldUnlessEmpty("you", p.you).Field("since", p.since);
  w.FieldUnlessEmpty("expiresAt", p.expires_at).FieldUnlessEmpty("link", p.link);
  w.FieldUnlessEmpty("email", p.email).FieldUnlessEmpty("directory", p.directory);
  w.Field("vaults", p.vaults).Field("unknown", p.unknown);
  w.FieldUnlessEmpty("service", p.service).FieldUnlessEmpty("operator", p.op);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const RealmPeopleView& v) {
  w.BeginObject();
  w.Key("realm").BeginObject();
  w.Field("customer", v.realm.customer).Field("hub", v.realm.hub);
  w.Field("name", v.realm.name).Field("role", v.realm.role);
  w.EndObject();
  w.Key("people").BeginArray();
  for (const RealmPersonView& p : v.people) w.Value(p);
  w.EndArray();
  w.Field("nodes", v.nodes).Field("generation", v.generation);
  w.FieldUnlessEmpty("rotating", v.rotating);
  w.EndObject();
}

}  // namespace tavry::orgs
