#include "people/people_collector.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/unicode_class.h"

namespace tavry::membership {
namespace {

// How strongly a fact argues for its id standing for the person.
int IDRank(const PeopleFact& f) {
  if (f.me) return 3;
  if (f.reads) return 2;
  return f.active ? 1 : 0;
}

// A vouched name beats a claimed one; within each, a carrying scope's beats another's.
int NameRank(const PeopleFact& f) { return (f.name.claimed ? 0 : 2) + (f.vouched ? 1 : 0); }

// The row's place in the list: readers first, this person last among equals, then named rows
// by their lower-cased name, then the id.
auto SortKey(const MentionPerson& p, const std::string& lower) {
  return std::make_tuple(!p.can_read, p.me, p.name.empty(), std::cref(lower), std::cref(p.id));
}

}  // namespace

void WriteJson(base::JsonWriter& w, const MentionPerson& p) {
  w.BeginObject();
  w.Field("id", p.id).Field("ids", p.ids).Field("name", p.name).Field("claimed", p.claimed);
  w.Field("me", p.me).Field("canRead", p.can_read).Field("present", p.present);
  w.Field("editedAt", p.edited_at);
  w.EndObject();
}

void PeopleCollector::Add(const std::string& id, PeopleFact fact) {
  parent_.try_emplace(id, id);
  facts_[id].push_back(std::move(fact));
}

std::string PeopleCollector::Find(const std::string& id) {
  parent_.try_emplace(id, id);
  std::string at = id;
  while (true) {
    std::string& up = parent_[at];
    if (up == at) return at;
    std::string& grand = parent_[up];
    up = grand;  // path halving: point at the grandparent and step there
    at = up;
  }
}

void PeopleCollector::Join(const std::string& a, const std::string& b) {
  const std::string ra = Find(a), rb = Find(b);
  if (ra == rb) return;
  // The later root goes under the earlier, so a set's root is its smallest id.
  if (ra < rb) {
    parent_[rb] = ra;
  } else {
    parent_[ra] = rb;
  }
}

std::vector<MentionPerson> PeopleCollector::People(const std::set<std::string>* present,
                                                   const std::map<std::string, int64_t>* edits) {
  std::map<std::string, std::vector<std::string>> groups;  // root -> ids with facts, ascending
  for (const auto& [id, facts] : facts_) groups[Find(id)].push_back(id);
  std::vector<std::pair<std::string, MentionPerson>> rows;  // lower-cased name, row
  rows.reserve(groups.size());
  for (auto& [root, ids] : groups) {
    MentionPerson row;
    int best_id = -1, best_name = -1;
    int64_t best_added = -1;
    for (const std::string& id : ids) {
      for (const PeopleFact& f : facts_.at(id)) {
        row.can_read = row.can_read || f.reads;
        row.me = row.me || f.me;
        if (present != nullptr && present->contains(id)) row.present = true;
        if (edits != nullptr) {
          if (auto e = edits->find(id); e != edits->end()) {
            row.edited_at = std::max(row.edited_at, e->second);
          }
        }
        const int rank = IDRank(f);
        if (rank > best_id || (rank == best_id && f.added_at > best_added)) {
          row.id = id;
          best_id = rank;
          best_added = f.added_at;
        }
        if (!f.name.value.empty() && NameRank(f) > best_name) {
          best_name = NameRank(f);
          row.name = f.name.value;
          row.claimed = f.name.claimed;
        }
      }
    }
    row.ids = std::move(ids);
    std::string lower = base::ToLower(row.name);
    rows.emplace_back(std::move(lower), std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return SortKey(a.second, a.first) < SortKey(b.second, b.first);
  });
  std::vector<MentionPerson> out;
  out.reserve(rows.size());
  for (auto& [lower, row] : rows) out.push_back(std::move(row));
  return out;
}

}  // namespace tavry::membership
