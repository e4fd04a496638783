/*
 * Matches the people table against a directory snapshot and produces the rows and work lists of a
 * pass. The Planner first lays the request's bindings and exemptions over the table, then builds
 * its lookup indexes, and only then walks unbound people, directory people and departed people in
 * turn. Each walk relies on the one before: suggestions suppress additions, the count of unbound
 * people blocks removals, and the keys seen tell who has departed. Holding back removals and
 * working out group membership come last, from the collected results. Many indexes hold string
 * views, so the strings they point into must stay put for the whole run.
 */
#include "orgs/directory_plan.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <string_view>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"

namespace tavry::orgs {
namespace {

constexpr char kNotGoverned[] = "an owner, an admin, or you: not governed by the directory";
constexpr char kNotRemoved[] = "an owner, an admin, or you: not removed by the directory";
constexpr char kSameNameOrEmail[] = "the same name or email; confirm to bind";
constexpr char kWaitingForAdmission[] = "waiting for a manager to admit";
constexpr char kOutOfScope[] = "no longer in scope in the directory";
constexpr char kDisabled[] = "disabled in the directory";
constexpr char kDeparted[] = "no longer in the directory";
// Appended to a reason already in the row, hence the leading semicolon.
constexpr char kHeldWhy[] = "; held for a manager: more removals than the plan allows at once";

// The form in which names and emails are compared: " Bob" and "bob " both become "bob". Stored
// values keep their own spelling.
std::string Fold(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

std::string People(size_t n, const char* one, const char* many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// The indices of `folded` in its order; ties keep their order.
std::vector<size_t> ByFolded(const std::vector<std::string>& folded) {
  // Sorts positions instead of the strings, so the result can index any parallel vector: {"cy",
  // "ann", "cy"} gives {1, 0, 2}.
  std::vector<size_t> order(folded.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return folded[a] < folded[b]; });
  return order;
}

// Directory people by a folded text: the one person with it, or nullptr when two have it.
class UniqueIndex {
 public:
  // `folded` must outlive the index.
  void Add(std::string_view folded, size_t p) {
    // A second Add of the same text finds the entry and turns it into kNone. The entry stays, so a
    // third Add cannot make the text look unique again.
    auto [it, fresh] = by_.try_emplace(folded, p);
    if (!fresh) it->second = kNone;
  }
  size_t Find(std::string_view folded) const {
    auto it = by_.find(folded);
    return it == by_.end() ? kNone : it->second;
  }
  // The largest size_t, which no index into a vector reaches; it stands both for "not found" and
  // for "shared by several".
  static constexpr size_t kNone = size_t(-1);
  void Reserve(size_t n) { by_.reserve(n); }

 private:
  absl::flat_hash_map<std::string_view, size_t> by_;
};

using Index = absl::flat_hash_map<std::string_view, size_t>;

// keep holds invitation ids of people already on the plan, join holds directory keys of people
// still to be invited; the two kinds of id must not be mixed.
struct ManagedGroup {
  std::vector<std::string> keep, join;
};

// Good for one Run: it keeps references to the table and the request, and moves its results out at
// the end.
class Planner {
 public:
  Planner(const std::vector<DirPerson>& table, const PlanRequest& req) : table_(table), req_(req) {}

  DirectoryPlan Run() {
    folded_table_.reserve(table_.size());
    for (const DirPerson& p : table_) folded_table_.push_back(Fold(p.name));
    table_order_ = ByFolded(folded_table_);
    out().rows.reserve(table_.size() + req_.snap.people.size());
    // Bindings and exemptions must be in place before IndexDirectory, which takes views of the
    // bindings and leaves people with a key out of the unbound count.
    ApplyBindings();
    ApplyExempt();
    IndexDirectory();
    UnboundPass();
    for (const auto& [id, name] : req_.rules.groups) {
      std::string trimmed(base::TrimSpace(name));
      // Creates an entry even if no directory person is in the group, so that a group named by the
      // rules is still planned when empty. The name is trimmed just as in IndexDirectory, so both
      // reach the same entry.
      if (!trimmed.empty()) managed_[trimmed];
    }
    DirectoryPass();
    DepartedPass();
    // Must follow both passes that collect removals, because the limit is judged on their total.
    Hold();
    GroupSets();
    return std::move(plan_);
  }

 private:
  DirectoryOutcome& out() { return plan_.outcome; }

  // Table person `i` as this pass sees them, with the request's bindings and exemptions.
  const DirPerson& P(size_t i) const {
    // With nothing changed by the request, the table is read directly without a lookup.
    if (changed_.empty()) return table_[i];
    auto it = changed_.find(i);
    return it == changed_.end() ? table_[i] : it->second;
  }
  // Copies the person on the first change and returns that same copy later, so a binding and an
  // exemption for one person add up. The caller's table is never touched.
  DirPerson& Mut(size_t i) { return changed_.try_emplace(i, table_[i]).first->second; }

  // The table index by invitation id, made when first asked for: most passes never need it.
  const Index& At() {
    if (at_.empty() && !table_.empty()) {
      at_.reserve(table_.size());
      for (size_t i = 0; i < table_.size(); ++i) at_.emplace(table_[i].invite, i);
    }
    return at_;
  }

  void ApplyBindings() {
    for (const DirectoryBinding& b : req_.bindings) {
      auto it = At().find(b.person);
      // Skips an empty key, an unknown person and a manager. At() has built at_ by now, so
      // comparing with at_.end() is valid.
      if (b.directory.empty() || it == at_.end() || P(it->second).Manager()) continue;
      // If the request names a person twice, the later key replaces the earlier one.
      Mut(it->second).binding = b.directory;
      bound_now_.insert(b.person);
    }
  }

  void ApplyExempt() {
    for (const std::string& id : req_.exempt) {
      auto it = At().find(id);
      // An id listed twice is already exempt the second time, so it is reported once; an unknown
      // id is ignored.
      if (it == at_.end() || P(it->second).exempt) continue;
      Mut(it->second).exempt = true;
      // Copied after the flag is set and after the bindings were applied, so the entry carries
      // both.
      plan_.exempt.push_back(P(it->second));
    }
  }

  void IndexDirectory() {
    const directory::Snapshot& snap = req_.snap;
    const size_t n = snap.people.size();
    keys_.reserve(n);
    dir_at_.reserve(n);
    groups_of_.resize(n);
    seen_.resize(table_.size());
    for (size_t i = 0; i < n; ++i) dir_at_.emplace(snap.people[i].id, i);
    folded_dir_.reserve(snap.people.size());
    folded_email_.reserve(snap.people.size());
    for (const directory::Person& p : snap.people) {
      keys_.push_back(directory::Key(snap.provider, p.id));
      folded_dir_.push_back(Fold(p.name));
      folded_email_.push_back(Fold(p.email));
    }
    // With a scope that matches no group, governed_ stays empty and nobody is governed; an empty
    // scope means the opposite, everybody.
    if (!req_.rules.scope.empty()) {
      for (const directory::Group& g : snap.groups) {
        if (g.id == req_.rules.scope) governed_.insert(g.members.begin(), g.members.end());
      }
    }
    for (const directory::Group& g : snap.groups) {
      auto named = req_.rules.groups.find(g.id);
      if (named == req_.rules.groups.end()) continue;
      std::string name(base::TrimSpace(named->second));
      if (name.empty()) continue;
      for (const std::string& m : g.members) {
        // A group may list members that are not among the snapshot's people; these are dropped.
        if (auto at = dir_at_.find(m); at != dir_at_.end()) groups_of_[at->second].push_back(name);
      }
    }
    // Two directory groups can map to one organisation group, which would list its name twice for
    // a person. Sorting also gives the row a fixed order.
    for (std::vector<std::string>& names : groups_of_) {
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    bound_.reserve(table_.size());
    for (size_t i = 0; i < table_.size(); ++i) {
      // The first person in the table with a given key holds it. Each non-empty binding has an
      // entry after this loop, which DepartedPass depends on.
      if (!P(i).binding.empty()) bound_.try_emplace(P(i).binding, i);
    }
    by_name_.Reserve(n);
    by_email_.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // People out of scope are not indexed, so they are neither suggested nor able to make a
      // governed person's name or email ambiguous.
      if (!IsGoverned(snap.people[i])) continue;
      by_name_.Add(folded_dir_[i], i);
      if (!folded_email_[i].empty()) by_email_.Add(folded_email_[i], i);
    }
  }

  bool IsGoverned(const directory::Person& p) const {
    return req_.rules.scope.empty() || governed_.contains(p.id);
  }

  // The one governed directory person with `p`'s e-mail, else with its name; UniqueIndex::kNone.
  size_t Candidate(size_t i) const {
    // The email comes first as the stronger sign. An email shared by two directory people finds
    // nothing, and the name then decides.
    if (std::string email = Fold(table_[i].email); !email.empty()) {
      if (size_t match = by_email_.Find(email); match != UniqueIndex::kNone) return match;
    }
    return by_name_.Find(folded_table_[i]);
  }

  void UnboundPass() {
    for (size_t i : table_order_) {
      const DirPerson& p = P(i);
      if (!p.binding.empty()) continue;
      DirectoryRow row{"", p.invite, "", p.name, "", p.email, p.role, {}, ""};
      if (p.exempt) {
        row.kind = "exempt";
      } else if (p.Manager()) {
        row.kind = "skip";
        row.why = kNotGoverned;
      } else {
        row.kind = "unbound";
        // A suggested person counts as unbound too, until a manager confirms the binding.
        ++out().unbound;
        if (size_t c = Candidate(i); c != UniqueIndex::kNone) {
          const std::string& key = keys_[c];
          // A key is offered once, and not when somebody already holds it. There is no second
          // choice: the row simply stays "unbound".
          if (!bound_.contains(key) && !suggested_.contains(key)) {
            row.kind = "suggest";
            row.directory = key;
            row.login = req_.snap.people[c].login;
            row.why = kSameNameOrEmail;
            suggested_.insert(key);
          }
        }
      }
      out().rows.push_back(std::move(row));
    }
    const int64_t n = out().unbound;
    if (n > 0) {
      out().blocked = fmt::format(
          "{} on the plan {} not bound to the directory, so nobody will be removed until "
          "everybody is bound or marked exempt",
          People(size_t(n), "person", "people"), n == 1 ? "is" : "are");
    }
  }

  // Directory person `i`, governed and active, whom `bound` (or nobody: bound_.end()) is bound
  // to. Takes the person's groups into the row.
  void Governed(size_t i, Index::const_iterator bound) {
    const directory::Person& d = req_.snap.people[i];
    const std::string& key = keys_[i];
    std::vector<std::string>& groups = groups_of_[i];
    if (bound == bound_.end()) {
      // The suggestion row already shows this key; adding the person as well would invite someone
      // who is probably on the plan.
      if (suggested_.contains(key)) return;
      DirectoryRow row{"", "", key, d.name, d.login, d.email, "member", {}, ""};
      // Without a connector nobody is proposed. A proposed person is not invited and joins no
      // group in this plan.
      if (req_.connector && !req_.connector->Admits(key)) {
        row.kind = "propose";
        row.why = kWaitingForAdmission;
        out().proposed.push_back(key);
      } else {
        row.kind = "add";
        plan_.invites.push_back({d, key});
        for (const std::string& g : groups) managed_[g].join.push_back(key);
      }
      // Moved only after the loop above has read the names.
      row.groups = std::move(groups);
      out().rows.push_back(std::move(row));
      return;
    }
    const DirPerson& b = P(bound->second);
    const bool bind = bound_now_.contains(b.invite);
    std::string name, email;
    if (!b.Manager() && !d.name.empty() && d.name != b.name) name = d.name;
    if (!b.Manager() && !d.email.empty() && d.email != b.email &&
        base::ToLower(d.email) != base::ToLower(b.email)) {
      email = d.email;
    }
    if (!b.exempt) {
      for (const std::string& g : groups) managed_[g].keep.push_back(b.invite);
    }
    const bool update = !name.empty() || !email.empty();
    // One entry can carry a binding, a name and an email together; the row below shows only "bind"
    // in that case.
    if (bind || update) plan_.updates.push_back({b, bind ? key : "", name, email});
    out().rows.push_back({bind     ? "bind"
                          : update ? "update"
                                   : "keep",
                          b.invite, key, name.empty() ? b.name : name, d.login, d.email, b.role,
                          std::move(groups), ""});
  }

  void DirectoryPass() {
    const std::vector<directory::Person>& people = req_.snap.people;
    for (size_t i : ByFolded(folded_dir_)) {
      const directory::Person& d = people[i];
      const std::string& key = keys_[i];
      auto bound = bound_.find(key);
      // Marked for disabled and out-of-scope people as well, so that DepartedPass does not give
      // them a second row.
      if (bound != bound_.end()) seen_[bound->second] = true;
      if (d.active && IsGoverned(d)) {
        Governed(i, bound);
      } else if (bound != bound_.end()) {
        const DirPerson& b = P(bound->second);
        // A disabled person who is also out of scope is reported as disabled.
        Removal(b, {"remove", b.invite, key, b.name, d.login, b.email, b.role, {}, ""},
                d.active ? kOutOfScope : kDisabled);
      }
    }
  }

  void DepartedPass() {
    for (size_t i : table_order_) {
      const DirPerson& b = P(i);
      // The empty check has to come first: bound_ has no entry for an empty key, and the lookup is
      // dereferenced unchecked.
      if (b.binding.empty() || seen_[bound_.find(b.binding)->second]) continue;
      // A key of another provider says nothing about this snapshot, so its person gets no row.
      if (directory::SplitKey(b.binding).provider != req_.snap.provider) continue;
      Removal(b, {"remove", b.invite, b.binding, b.name, "", b.email, b.role, {}, ""}, kDeparted);
    }
  }

  // The row arrives as "remove" and keeps that kind only in the last branch, the one that also
  // queues the work. The tests run from the person's own protection to the rules to the state of
  // the whole plan, so the first that applies gives the reason.
  void Removal(const DirPerson& b, DirectoryRow row, const std::string& reason) {
    row.why = reason;
    if (b.exempt) {
      row.kind = "exempt";
      row.why.clear();
    } else if (b.Manager()) {
      row.kind = "skip";
      row.why = kNotRemoved;
    } else if (!req_.rules.removals) {
      row.kind = "skip";
      row.why += "; removals are off";
    } else if (out().unbound > 0) {
      row.kind = "skip";
      row.why += "; removals wait until everybody is bound";
    } else {
      plan_.removals.push_back({b, reason});
    }
    out().rows.push_back(std::move(row));
  }

  void Hold() {
    const vsync::RealmDirectory* settings = req_.connector;
    // A pass without a connector is never held back.
    if (!settings || plan_.removals.empty()) return;
    if (!settings->Holds(int64_t(plan_.removals.size()), int64_t(table_.size()))) return;
    std::vector<DirPerson> removed;
    for (const PlanRemoval& r : plan_.removals) removed.push_back(r.person);
    vsync::HeldRemovals held = HeldRemovalsOf(removed);
    // The release names one exact set of people by its digest. If anybody is added to or missing
    // from the removals, the digest differs and they are held again.
    if (held.digest == settings->release_hold) return;
    absl::flat_hash_set<std::string> people(held.people.begin(), held.people.end());
    for (DirectoryRow& row : out().rows) {
      if (row.kind != "remove" || !people.contains(row.person)) continue;
      row.kind = "held";
      row.why += kHeldWhy;
    }
    out().held = std::move(held);
    // All removals wait, not just those above the limit; the rows and the held record still show
    // who they are.
    plan_.removals.clear();
  }

  // Whether the directory leaves `invite`, a member of a managed group, where it is.
  bool Ungoverned(const std::string& invite) {
    auto it = At().find(invite);
    // Someone in the group but not in the table is unknown to the directory, so they stay.
    if (it == at_.end()) return true;
    const DirPerson& p = P(it->second);
    return p.binding.empty() || p.exempt || p.Manager();
  }

  void GroupSets() {
    absl::flat_hash_map<std::string, const vsync::RealmGroup*> by_name;
    if (req_.groups) {
      for (const auto& [id, g] : *req_.groups) {
        // Found by folded name, so "Staff" in the rules meets a group called "staff". If live
        // groups share a folded name, the one with the lowest id is used.
        if (!g.deleted) by_name.try_emplace(Fold(g.name), &g);
      }
    }
    for (auto& [name, want] : managed_) {
      auto found = by_name.find(Fold(name));
      const vsync::RealmGroup* g = found == by_name.end() ? nullptr : found->second;
      // Starts with those the directory wants, then adds current members it has no say over. A
      // governed member in neither set drops out.
      std::vector<std::string> members = std::move(want.keep);
      if (g) {
        for (const std::string& m : g->people) {
          if (Ungoverned(m)) members.push_back(m);
        }
      }
      std::sort(members.begin(), members.end());
      // A bound manager can come from both sources, so duplicates must go.
      members.erase(std::unique(members.begin(), members.end()), members.end());
      // Anyone still to join means a change. Otherwise the two sorted sets are compared, and a
      // group that differs only in the case of its name is left alone.
      if (g && want.join.empty()) {
        std::vector<std::string> current = g->people;
        std::sort(current.begin(), current.end());
        current.erase(std::unique(current.begin(), current.end()), current.end());
        if (current == members) continue;
      }
      plan_.groups.push_back({g ? g->id : "", name, std::move(members), std::move(want.join)});
    }
  }

  const std::vector<DirPerson>& table_;
  std::map<size_t, DirPerson> changed_;  // the people the request changed; never moved
  const PlanRequest& req_;
  DirectoryPlan plan_;
  // Views into the table, the snapshot and keys_, which outlive them.
  std::vector<std::string> folded_table_;
  std::vector<size_t> table_order_;                            // by folded name
  std::vector<std::string> keys_, folded_dir_, folded_email_;  // per directory person
  Index at_;                                                   // table index by invitation id
  Index bound_;                                                // table index by binding key
  absl::flat_hash_set<std::string_view> bound_now_;            // invitation ids the request bound
  absl::flat_hash_set<std::string_view> governed_;             // directory ids, with a scope
  Index dir_at_;                                               // directory index by id
  std::vector<std::vector<std::string>> groups_of_;  // organisation groups per directory person
  std::vector<char> seen_;  // per table person: the directory holds the key it is bound to
  UniqueIndex by_name_, by_email_;
  absl::flat_hash_set<std::string_view> suggested_;
  std::map<std::string, ManagedGroup> managed_;  // by name as the rules spell it, trimmed
};

}  // namespace

void WriteJson(base::JsonWriter& w, const DirectoryRow& row) {
  w.BeginObject();
  w.Field("kind", row.kind).Field("person", row.person).Field("directory", row.directory);
  w.Field("name", row.name).Field("login", row.login).Field("email", row.email);
  w.Field("role", row.role).Field("groups", row.groups).Field("why", row.why);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const DirectoryOutcome& out) {
  w.BeginObject();
  w.Field("steps", out.steps).Field("rows", out.rows).Field("blocked", out.blocked);
  w.Field("unbound", out.unbound).Field("problems", out.problems);
  // Tested first because held is an optional, empty unless removals were held back.
  if (out.held) w.Field("held", *out.held);
  if (!out.proposed.empty()) w.Field("proposed", out.proposed);
  w.EndObject();
}

DirectoryPlan PlanDirectory(const std::vector<DirPerson>& table, const PlanRequest& req) {
  return Planner(table, req).Run();
}

vsync::HeldRemovals HeldRemovalsOf(const std::vector<DirPerson>& removals) {
  std::vector<const DirPerson*> sorted;
  for (const DirPerson& p : removals) sorted.push_back(&p);
  std::sort(sorted.begin(), sorted.end(),
            [](const DirPerson* a, const DirPerson* b) { return a->invite < b->invite; });
  vsync::HeldRemovals held;
  std::string lines;
  for (const DirPerson* p : sorted) {
    held.people.push_back(p->invite);
    held.names.push_back(p->name);
    // The line feed keeps ids apart: without it "ab", "c" and "a", "bc" would give the same
    // digest.
    lines += p->invite;
    lines += '\n';
  }
  held.digest = base::Hex(base::Sha256Parts({base::Bytes(lines)})).substr(0, 24);
  // The time stays out of the digest, so planning the same removals later still matches an earlier
  // release.
  held.at = base::NowUnixMillis();
  return held;
}

}  // namespace tavry::orgs
