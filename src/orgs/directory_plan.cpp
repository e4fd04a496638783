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
constexpr char kHeldWhy[] = "; held for a manager: more removals than the plan allows at once";

std::string Fold(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

std::string People(size_t n, const char* one, const char* many) {
  return n == 1 ? fmt::format("1 {}", one) : fmt::format("{} {}", n, many);
}

// The indices of `items` in the order of their folded names; ties keep their order.
template <typename T>
std::vector<size_t> ByFoldedName(const std::vector<T>& items) {
  std::vector<std::string> folded;
  folded.reserve(items.size());
  for (const T& item : items) folded.push_back(Fold(item.name));
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return folded[a] < folded[b]; });
  return order;
}

// Directory people by a folded text: the one person with it, or nullptr when two have it.
class UniqueIndex {
 public:
  void Add(std::string folded, const directory::Person* p) {
    auto [it, fresh] = by_.try_emplace(std::move(folded), p);
    if (!fresh) it->second = nullptr;
  }
  const directory::Person* Find(const std::string& folded) const {
    auto it = by_.find(folded);
    return it == by_.end() ? nullptr : it->second;
  }

 private:
  absl::flat_hash_map<std::string, const directory::Person*> by_;
};

struct ManagedGroup {
  std::vector<std::string> keep, join;
};

class Planner {
 public:
  Planner(std::vector<DirPerson> table, const PlanRequest& req)
      : table_(std::move(table)), req_(req) {}

  DirectoryPlan Run() {
    for (size_t i = 0; i < table_.size(); ++i) at_.emplace(table_[i].invite, i);
    ApplyBindings();
    ApplyExempt();
    IndexDirectory();
    UnboundPass();
    for (const auto& [id, name] : req_.rules.groups) {
      std::string trimmed(base::TrimSpace(name));
      if (!trimmed.empty()) managed_[trimmed];
    }
    DirectoryPass();
    DepartedPass();
    Hold();
    GroupSets();
    return std::move(plan_);
  }

 private:
  DirectoryOutcome& out() { return plan_.outcome; }

  void ApplyBindings() {
    for (const DirectoryBinding& b : req_.bindings) {
      auto it = at_.find(b.person);
      if (b.directory.empty() || it == at_.end() || table_[it->second].Manager()) continue;
      table_[it->second].binding = b.directory;
      bound_now_.insert(b.person);
    }
  }

  void ApplyExempt() {
    for (const std::string& id : req_.exempt) {
      auto it = at_.find(id);
      if (it == at_.end() || table_[it->second].exempt) continue;
      table_[it->second].exempt = true;
      plan_.exempt.push_back(table_[it->second]);
    }
  }

  void IndexDirectory() {
    const directory::Snapshot& snap = req_.snap;
    if (req_.rules.scope.empty()) {
      for (const directory::Person& p : snap.people) governed_.insert(p.id);
    } else {
      for (const directory::Group& g : snap.groups) {
        if (g.id == req_.rules.scope) governed_.insert(g.members.begin(), g.members.end());
      }
    }
    for (const directory::Group& g : snap.groups) {
      auto named = req_.rules.groups.find(g.id);
      if (named == req_.rules.groups.end()) continue;
      std::string name(base::TrimSpace(named->second));
      if (name.empty()) continue;
      for (const std::string& m : g.members) groups_of_[m].push_back(name);
    }
    for (auto& [id, names] : groups_of_) {
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    for (size_t i = 0; i < table_.size(); ++i) {
      if (!table_[i].binding.empty()) bound_.try_emplace(table_[i].binding, i);
    }
    for (const directory::Person& p : snap.people) {
      if (!governed_.contains(p.id)) continue;
      by_name_.Add(Fold(p.name), &p);
      if (std::string email = Fold(p.email); !email.empty()) by_email_.Add(std::move(email), &p);
    }
  }

  const directory::Person* Candidate(const DirPerson& p) const {
    if (std::string email = Fold(p.email); !email.empty()) {
      if (const directory::Person* match = by_email_.Find(email)) return match;
    }
    return by_name_.Find(Fold(p.name));
  }

  void UnboundPass() {
    for (size_t i : ByFoldedName(table_)) {
      const DirPerson& p = table_[i];
      if (!p.binding.empty()) continue;
      DirectoryRow row{"", p.invite, "", p.name, "", p.email, p.role, {}, ""};
      if (p.exempt) {
        row.kind = "exempt";
      } else if (p.Manager()) {
        row.kind = "skip";
        row.why = kNotGoverned;
      } else {
        row.kind = "unbound";
        ++out().unbound;
        if (const directory::Person* c = Candidate(p)) {
          std::string key = directory::Key(req_.snap.provider, c->id);
          if (!bound_.contains(key) && !suggested_.contains(key)) {
            row.kind = "suggest";
            row.directory = key;
            row.login = c->login;
            row.why = kSameNameOrEmail;
            suggested_.insert(std::move(key));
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

  const std::vector<std::string>& GroupsOf(const directory::Person& d) const {
    static const std::vector<std::string> kNone;
    auto it = groups_of_.find(d.id);
    return it == groups_of_.end() ? kNone : it->second;
  }

  void Governed(const directory::Person& d, const std::string& key) {
    const std::vector<std::string>& groups = GroupsOf(d);
    auto bound = bound_.find(key);
    if (bound == bound_.end()) {
      if (suggested_.contains(key)) return;
      DirectoryRow row{"", "", key, d.name, d.login, d.email, "member", groups, ""};
      if (req_.connector && !req_.connector->Admits(key)) {
        row.kind = "propose";
        row.why = kWaitingForAdmission;
        out().proposed.push_back(key);
      } else {
        row.kind = "add";
        plan_.invites.push_back({d, key});
        for (const std::string& g : groups) managed_[g].join.push_back(key);
      }
      out().rows.push_back(std::move(row));
      return;
    }
    const DirPerson& b = table_[bound->second];
    const bool bind = bound_now_.contains(b.invite);
    std::string name, email;
    if (!b.Manager() && !d.name.empty() && d.name != b.name) name = d.name;
    if (!b.Manager() && !d.email.empty() && base::ToLower(d.email) != base::ToLower(b.email)) {
      email = d.email;
    }
    if (!b.exempt) {
      for (const std::string& g : groups) managed_[g].keep.push_back(b.invite);
    }
    const bool update = !name.empty() || !email.empty();
    if (bind || update) plan_.updates.push_back({b, bind ? key : "", name, email});
    out().rows.push_back({bind ? "bind" : update ? "update" : "keep", b.invite, key,
                          name.empty() ? b.name : name, d.login, d.email, b.role, groups, ""});
  }

  void DirectoryPass() {
    const std::vector<directory::Person>& people = req_.snap.people;
    for (size_t i : ByFoldedName(people)) {
      const directory::Person& d = people[i];
      std::string key = directory::Key(req_.snap.provider, d.id);
      seen_.insert(key);
      if (governed_.contains(d.id) && d.active) {
        Governed(d, key);
      } else if (auto bound = bound_.find(key); bound != bound_.end()) {
        const DirPerson& b = table_[bound->second];
        Removal(b, {"remove", b.invite, key, b.name, d.login, b.email, b.role, {}, ""},
                d.active ? kOutOfScope : kDisabled);
      }
    }
  }

  void DepartedPass() {
    for (size_t i : ByFoldedName(table_)) {
      const DirPerson& b = table_[i];
      if (b.binding.empty() || seen_.contains(b.binding)) continue;
      if (directory::SplitKey(b.binding).provider != req_.snap.provider) continue;
      Removal(b, {"remove", b.invite, b.binding, b.name, "", b.email, b.role, {}, ""}, kDeparted);
    }
  }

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
    if (!settings || plan_.removals.empty()) return;
    if (!settings->Holds(int64_t(plan_.removals.size()), int64_t(table_.size()))) return;
    std::vector<DirPerson> removed;
    for (const PlanRemoval& r : plan_.removals) removed.push_back(r.person);
    vsync::HeldRemovals held = HeldRemovalsOf(removed);
    if (held.digest == settings->release_hold) return;
    absl::flat_hash_set<std::string> people(held.people.begin(), held.people.end());
    for (DirectoryRow& row : out().rows) {
      if (row.kind != "remove" || !people.contains(row.person)) continue;
      row.kind = "held";
      row.why += kHeldWhy;
    }
    out().held = std::move(held);
    plan_.removals.clear();
  }

  // Whether the directory leaves `invite`, a member of a managed group, where it is.
  bool Ungoverned(const std::string& invite) const {
    auto it = at_.find(invite);
    if (it == at_.end()) return true;
    const DirPerson& p = table_[it->second];
    return p.binding.empty() || p.exempt || p.Manager();
  }

  void GroupSets() {
    absl::flat_hash_map<std::string, const vsync::RealmGroup*> by_name;
    if (req_.groups) {
      for (const auto& [id, g] : *req_.groups) {
        if (!g.deleted) by_name.try_emplace(Fold(g.name), &g);
      }
    }
    for (auto& [name, want] : managed_) {
      auto found = by_name.find(Fold(name));
      const vsync::RealmGroup* g = found == by_name.end() ? nullptr : found->second;
      std::vector<std::string> members = std::move(want.keep);
      if (g) {
        for (const std::string& m : g->people) {
          if (Ungoverned(m)) members.push_back(m);
        }
      }
      std::sort(members.begin(), members.end());
      members.erase(std::unique(members.begin(), members.end()), members.end());
      if (g && want.join.empty()) {
        std::vector<std::string> current = g->people;
        std::sort(current.begin(), current.end());
        current.erase(std::unique(current.begin(), current.end()), current.end());
        if (current == members) continue;
      }
      plan_.groups.push_back({g ? g->id : "", name, std::move(members), std::move(want.join)});
    }
  }

  std::vector<DirPerson> table_;
  const PlanRequest& req_;
  DirectoryPlan plan_;
  absl::flat_hash_map<std::string, size_t> at_;     // table index by invitation id
  absl::flat_hash_map<std::string, size_t> bound_;  // table index by binding key
  absl::flat_hash_set<std::string> bound_now_;      // invitation ids the request bound
  absl::flat_hash_set<std::string> governed_;       // directory ids
  absl::flat_hash_map<std::string, std::vector<std::string>> groups_of_;
  UniqueIndex by_name_, by_email_;
  absl::flat_hash_set<std::string> suggested_, seen_;
  std::map<std::string, ManagedGroup> managed_;  // by name as the rules spell it, trimmed
};

void WriteHeld(base::JsonWriter& w, const vsync::HeldRemovals& h) {
  w.BeginObject();
  w.Field("digest", h.digest).Field("people", h.people).Field("names", h.names).Field("at", h.at);
  w.EndObject();
}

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
  if (out.held) WriteHeld(w.Key("held"), *out.held);
  if (!out.proposed.empty()) w.Field("proposed", out.proposed);
  w.EndObject();
}

DirectoryPlan PlanDirectory(std::vector<DirPerson> table, const PlanRequest& req) {
  return Planner(std::move(table), req).Run();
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
    lines += p->invite;
    lines += '\n';
  }
  held.digest = base::Hex(base::Sha256Parts({base::Bytes(lines)})).substr(0, 24);
  held.at = base::NowUnixMillis();
  return held;
}

}  // namespace tavry::orgs
