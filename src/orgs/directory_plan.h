// The plan of a directory pass: every person of an organisation matched against a held directory
// snapshot, one row per person saying what the directory asks for (bind, keep, update, add,
// remove, or why not), and the work that carrying the plan out does, in the order it is done.
// Deciding is pure: the plan comes from the people table, the snapshot, the request and the
// document's groups alone, so a plan-only pass and the pass carried out after it agree.
//
//   DirectoryPlan plan = PlanDirectory(table, {.snap = snap, .rules = rules, .groups = groups});
//   for (const DirectoryRow& row : plan.outcome.rows) ...
//
// Owners, admins and the caller (`DirPerson::Manager`) are never bound by a request, renamed,
// counted as unbound, taken out of a group or removed by the directory. Nobody is removed while
// anybody is unbound, and a connector's pass holds back more removals than its settings allow.
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_ORGS_DIRECTORY_PLAN_H_
#define TAVRY_ORGS_DIRECTORY_PLAN_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "directory/snapshot.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::orgs {

// How a pass governs the organisation: only the members of directory group `scope` (everybody
// when empty), organisation groups named after directory groups, and whether it may remove.
struct DirectoryRules {
  std::string scope;
  std::map<std::string, std::string> groups;  // directory group id to organisation group name
  bool removals = false;
};

// A manager's binding of the person invited as `person` to the directory key `directory`.
struct DirectoryBinding {
  std::string person, directory;
};

// JSON: "kind", "person", "directory", "name", "login", "email", "role", "groups" (a list),
// "why".
struct DirectoryRow {
  std::string kind, person, directory, name, login, email, role;
  std::vector<std::string> groups;
  std::string why;
  friend bool operator==(const DirectoryRow&, const DirectoryRow&) = default;
};

struct DirectoryInvite {
  std::string name, email, link;
};

// JSON: "steps", "rows", "blocked", "unbound", "problems" (lists never null), "held" (left out
// when none) and "proposed" (left out when empty). `invited` and `removed` stay in the program.
struct DirectoryOutcome {
  std::vector<std::string> steps;
  std::vector<DirectoryRow> rows;
  std::string blocked;
  int64_t unbound = 0;
  std::vector<std::string> problems;
  std::optional<vsync::HeldRemovals> held;
  std::vector<std::string> proposed;
  std::vector<DirectoryInvite> invited;
  int64_t removed = 0;
  // Not part of the JSON: a connector is named whose passes no manager reviewed yet, as the
  // pass read the document.
  bool review_due = false;
};
void WriteJson(base::JsonWriter& w, const DirectoryRow& row);
void WriteJson(base::JsonWriter& w, const DirectoryOutcome& out);

// A person of the organisation as a pass sees them.
struct DirPerson {
  std::string invite;  // the key of their record in the people document
  std::string member;  // empty for a pending invitation
  std::string name, email;
  std::string role = "member";
  bool invited = false;  // a pending invitation
  bool you = false;      // the caller
  std::string binding;   // the directory key they are bound to
  bool exempt = false;   // not governed by the directory

  // The caller, an owner or an admin.
  bool Manager() const { return you || role == "owner" || role == "admin"; }
};

// A bound person whose record changes: bound now (`bind` the key), renamed, or given an e-mail.
struct PlanUpdate {
  DirPerson person;
  std::string bind, name, email;  // each empty when not due
};

struct PlanInvite {
  directory::Person person;
  std::string key;
};

// An organisation group as the directory wants it: the members to keep (invitation ids) and the
// directory people who join it once invited (keys). `id` empty: the group is to be made.
struct PlanGroup {
  std::string id, name;
  std::vector<std::string> keep, join;
};

struct PlanRemoval {
  DirPerson person;
  std::string reason;
};

struct DirectoryPlan {
  DirectoryOutcome outcome;       // rows, blocked, unbound, held, proposed
  std::vector<DirPerson> exempt;  // newly exempt, in the request's order
  std::vector<PlanUpdate> updates;
  std::vector<PlanInvite> invites;
  std::vector<PlanGroup> groups;  // by name
  std::vector<PlanRemoval> removals;
};

struct PlanRequest {
  const directory::Snapshot& snap;
  const DirectoryRules& rules;
  std::vector<DirectoryBinding> bindings;
  std::vector<std::string> exempt;
  // A connector's settings: the pass proposes people it does not admit and holds removals.
  const vsync::RealmDirectory* connector = nullptr;
  const std::map<std::string, vsync::RealmGroup>* groups = nullptr;  // the document's, by id
};

DirectoryPlan PlanDirectory(const std::vector<DirPerson>& table, const PlanRequest& req);

// The held record of `removals`: sorted by invitation id, with their names, and a digest of the
// first 24 hexadecimal digits of SHA-256 over the ids, each followed by a line feed.
vsync::HeldRemovals HeldRemovalsOf(const std::vector<DirPerson>& removals);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_DIRECTORY_PLAN_H_
