/*
 * Turns the difference between two folder plans into English. Plans pairs the folders of both and
 * drops the unchanged ones; Delta sorts the pairs for one person into gained, lost and changed;
 * Join, Leave and Change word that result, with Roles grouping folders under a verb. The public
 * single-sentence functions build a Plans for each call, while GroupSteps shares one among its
 * sentences. The helpers pass string_views and pointers into the plans, so both plans must outlive
 * the work.
 */
#include "membership/rights/group_sentences.h"

#include <algorithm>
#include <array>

#include "absl/container/flat_hash_map.h"
#include "absl/strings/str_join.h"
#include "fmt/format.h"
#include "membership/rights/roles.h"

namespace tavry::membership::rights {
namespace {

using ByPath = absl::flat_hash_map<std::string_view, const FolderAudience*>;

// Each audience of the plan after beside the audience at its path before (null when none),
// paired once for the many sentences of one change. A folder whose readers and roles are the
// same in both changes nobody's standing, so it is left out.
struct Plans {
  Plans(const FolderPlan& before, const FolderPlan& after) : after(after) {
    for (const FolderAudience& a : after.folders) now.emplace(a.path, &a);
    absl::flat_hash_map<std::string_view, const FolderAudience*> was;
    for (const FolderAudience& a : before.folders) was.emplace(a.path, &a);
    pairs.reserve(after.folders.size());
    for (const FolderAudience& a : after.folders) {
      auto it = was.find(a.path);
      // This local hides the parameter `before`, which is not needed past the loop above: from
      // here the name means one audience, null for a folder that is new.
      const FolderAudience* before = it == was.end() ? nullptr : it->second;
      if (before != nullptr && before->readers == a.readers && before->roles == a.roles) continue;
      pairs.emplace_back(before, &a);
    }
    // By path, so that every list drawn from them is in the order the sentences name folders.
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& x, const auto& y) { return x.second->path < y.second->path; });
  }
  const FolderPlan& after;
  ByPath now;
  std::vector<std::pair<const FolderAudience*, const FolderAudience*>> pairs;
};

// Empty when there is no audience or RoleOf finds no role, which Delta reads as no standing.
std::string_view RoleIn(const FolderAudience* a, const std::string& person) {
  const std::string* role = a == nullptr ? nullptr : a->RoleOf(person);
  return role == nullptr ? "" : std::string_view(*role);
}

std::string_view RoleIn(const ByPath& plan, std::string_view path, const std::string& person) {
  auto a = plan.find(path);
  return RoleIn(a == plan.end() ? nullptr : a->second, person);
}

// A folder whose standing changed for one person, and the role they have there after.
struct Moved {
  std::string_view path, role;
};
struct Moves {
  std::vector<Moved> gained, lost, changed;  // each by path
};

// The two roles alone decide: none to reader is gained, reader to none is lost, reader to writer
// is changed. None to none and reader to reader match no branch and are left out. The order of
// p.pairs carries over to the three lists.
Moves Delta(const Plans& p, const std::string& person) {
  Moves out;
  for (const auto& [was, now] : p.pairs) {
    const std::string_view before = RoleIn(was, person);
    const std::string_view after = RoleIn(now, person);
    if (before.empty() && !after.empty()) {
      out.gained.push_back({now->path, after});
    } else if (!before.empty() && after.empty()) {
      out.lost.push_back({now->path, after});
    } else if (!before.empty() && before != after) {
      out.changed.push_back({now->path, after});
    }
  }
  return out;
}

template <typename Text>
std::string JoinedList(const std::vector<Text>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    // For A, B, C the second item gets a comma and the third, where i + 1 reaches the size, gets
    // the word. With two items the second is already the last, so no comma appears.
    if (i > 0) out += i + 1 == texts.size() ? " and " : ", ";
    out += texts[i];
  }
  return out;
}

std::vector<std::string_view> NamesOf(const std::vector<Moved>& moved) {
  std::vector<std::string_view> out;
  out.reserve(moved.size());
  for (const Moved& m : moved) out.push_back(FolderName(m.path));
  return out;
}

std::vector<std::string_view> FolderNames(const std::vector<std::string>& paths) {
  std::vector<std::string_view> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(FolderName(p));
  return out;
}

// A changed role is told like a gained one, by what the person can do now. The result is no longer
// in path order, which does no harm because Roles sorts the names itself.
std::vector<Moved> GainedAndChanged(const Moves& d) {
  std::vector<Moved> out = d.gained;
  out.insert(out.end(), d.changed.begin(), d.changed.end());
  return out;
}

// Sorts folders into one list per verb and joins the lists that are not empty. A as admin, B and D
// as writer and C as reader give "can manage A and edit B and D and read C". Join and LeaveParts
// call it only with something to list, as no entries would leave a bare "can ".
std::string Roles(const std::vector<Moved>& moved) {
  static constexpr std::array<std::string_view, 3> kVerbs = {"manage", "edit", "read"};
  std::array<std::vector<std::string_view>, 3> names;
  for (const Moved& m : moved) {
    const std::string_view verb = CanVerb(m.role);
    // CanVerb returns just these three words, so the search finds one and `at` stays below 3. A
    // new verb there needs a place in kVerbs too.
    const size_t at = std::find(kVerbs.begin(), kVerbs.end(), verb) - kVerbs.begin();
    names[at].push_back(FolderName(m.path));
  }
  std::vector<std::string> pieces;
  for (size_t i = 0; i < kVerbs.size(); ++i) {
    if (names[i].empty()) continue;
    std::sort(names[i].begin(), names[i].end());
    pieces.push_back(fmt::format("{} {}", kVerbs[i], JoinedList(names[i])));
  }
  return "can " + absl::StrJoin(pieces, " and ");
}

// The parts a leave or change sentence is made of: what is lost, then what is gained.
std::vector<std::string> LeaveParts(const Plans& p, const std::string& person) {
  // The parts have no subject, so that Leave can put them after "leaves G and" and Change straight
  // after the name.
  const Moves d = Delta(p, person);
  std::vector<std::string> parts;
  if (!d.lost.empty()) {
    parts.push_back("no longer reads " + JoinedList(NamesOf(d.lost)) +
                    " and keeps what they already have");
  }
  if (!d.gained.empty() || !d.changed.empty()) {
    parts.push_back("now " + Roles(GainedAndChanged(d)));
  }
  return parts;
}

std::string Join(const Plans& p, const std::string& name, const std::string& group,
                 const std::string& person) {
  const Moves d = Delta(p, person);
  std::vector<std::string> parts;
  if (!d.gained.empty() || !d.changed.empty()) {
    parts.push_back("they " + Roles(GainedAndChanged(d)));
  }
  if (!d.lost.empty()) parts.push_back("they no longer read " + JoinedList(NamesOf(d.lost)));
  const std::string head = fmt::format("{} joins {}", name, group);
  return parts.empty() ? head + "." : head + ": " + absl::StrJoin(parts, "; ") + ".";
}

std::string Leave(const Plans& p, const std::string& name, const std::string& group,
                  const std::string& person) {
  const std::vector<std::string> parts = LeaveParts(p, person);
  const std::string head = fmt::format("{} leaves {}", name, group);
  return parts.empty() ? head + "." : head + " and " + absl::StrJoin(parts, "; ") + ".";
}

std::string Change(const Plans& p, const std::string& name, const std::string& person) {
  const std::vector<std::string> parts = LeaveParts(p, person);
  return parts.empty() ? "" : name + " " + absl::StrJoin(parts, "; ") + ".";
}

std::string HeadStep(const GroupStepInputs& in) {
  switch (in.kind) {
    case GroupChangeKind::kDelete: {
      std::vector<std::string_view> names = FolderNames(in.rule_paths);
      std::sort(names.begin(), names.end());
      std::string head = fmt::format("Delete the group {}.", in.old_name);
      if (!names.empty()) head += fmt::format(" Its rules on {} go with it.", JoinedList(names));
      return head;
    }
    case GroupChangeKind::kCreate: {
      std::string head = "Create the group " + in.new_name;
      const size_t n = in.joining.size();
      if (n == 1) head += " with 1 person";
      if (n > 1) head += fmt::format(" with {} people", n);
      return head + ".";
    }
    case GroupChangeKind::kRename:
      return fmt::format("Rename {} to {}.", in.old_name, in.new_name);
    case GroupChangeKind::kNone:
      break;
  }
  return "";
}

}  // namespace

std::string_view FolderName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view CanVerb(std::string_view role) {
  const int rank = Rank(role);
  if (rank >= kManageRank) return "manage";
  if (rank == 1 || rank == 2) return "read";
  return "edit";
}

std::string ListOf(const std::vector<std::string>& texts) { return JoinedList(texts); }

PersonChange PersonDelta(const FolderPlan& before, const std::string& person,
                         const FolderPlan& after) {
  // The temporary Plans is gone after this line, but the views in `moves` point into `after` and
  // stay valid.
  const Moves moves = Delta(Plans(before, after), person);
  PersonChange out;
  for (auto [from, to] : {std::pair{&moves.gained, &out.gained}, std::pair{&moves.lost, &out.lost},
                          std::pair{&moves.changed, &out.changed}}) {
    for (const Moved& m : *from) to->emplace_back(m.path);
  }
  return out;
}

std::string JoinSentence(const std::string& name, const std::string& group,
                         const std::string& person, const FolderPlan& before,
                         const FolderPlan& after) {
  return Join(Plans(before, after), name, group, person);
}

std::string LeaveSentence(const std::string& name, const std::string& group,
                          const std::string& person, const FolderPlan& before,
                          const FolderPlan& after) {
  return Leave(Plans(before, after), name, group, person);
}

std::string ChangeSentence(const std::string& name, const FolderPlan& before,
                           const FolderPlan& after, const std::string& person) {
  return Change(Plans(before, after), name, person);
}

std::string ByRole(const FolderPlan& after, const std::vector<std::string>& paths,
                   const std::string& person) {
  // ByRole compares nothing and uses just p.now, so an empty earlier plan will do. That temporary
  // ends with this line, and no pointer into it remains since it has no folders.
  const Plans p(FolderPlan{}, after);
  std::vector<Moved> moved;
  for (const std::string& path : paths) moved.push_back({path, RoleIn(p.now, path, person)});
  return Roles(moved);
}

std::vector<std::string> GroupSteps(const GroupStepInputs& in,
                                    absl::FunctionRef<std::string(const std::string&)> name_of) {
  const Plans p(*in.before, *in.after);
  std::vector<std::string> steps;
  if (std::string head = HeadStep(in); !head.empty()) steps.push_back(std::move(head));
  // Joiners are told the new name and leavers the old one, which matters when the change also
  // renames the group.
  for (const std::string& person : in.joining) {
    steps.push_back(Join(p, name_of(person), in.new_name, person));
  }
  for (const std::string& person : in.leaving) {
    steps.push_back(Leave(p, name_of(person), in.old_name, person));
  }
  // A person in both `leaving` and `current` can get a second sentence here, without the group's
  // name.
  if (in.kind == GroupChangeKind::kDelete) {
    for (const std::string& person : in.current) {
      if (std::string s = Change(p, name_of(person), person); !s.empty()) {
        steps.push_back(std::move(s));
      }
    }
  }
  // As FoldersNarrowed, over the folders that changed only.
  std::vector<std::string> narrowed;
  // A folder that lost a reader has different readers in the two plans, so the pairs Plans left
  // out cannot hide one. A new folder has a null `was` and no readers to lose. std::includes needs
  // both lists ascending.
  for (const auto& [was, now] : p.pairs) {
    if (was != nullptr && !std::includes(now->readers.begin(), now->readers.end(),
                                         was->readers.begin(), was->readers.end())) {
      narrowed.push_back(now->path);
    }
  }
  std::sort(narrowed.begin(), narrowed.end());
  // These names follow the order of the full paths, unlike the lists in Roles: b/Zed and c/Mid are
  // named as Zed and Mid.
  if (!narrowed.empty()) {
    steps.push_back(
        fmt::format("{} get new keys; anybody kept out keeps what they have already read.",
                    JoinedList(FolderNames(narrowed))));
  }
  return steps;
}

}  // namespace tavry::membership::rights
