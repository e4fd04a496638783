// A small in-memory vault for tests, benchmarks and fuzzing of views: notes with tasks and front
// matter, a templates folder, titles, canned search hits, and note filters that pass the paths
// they are given. Also a UTC zone for tests of local days.
#ifndef TAVRY_VIEWS_VAULT_TEST_UTIL_H_
#define TAVRY_VIEWS_VAULT_TEST_UTIL_H_

#include <stdlib.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "views/ports.h"

namespace tavry::views::testing {

// The process's time zone set to UTC while it lives, for tests of local days.
class UtcZone {
 public:
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    unsetenv("TZ");
    tzset();
  }
  UtcZone(const UtcZone&) = delete;
  UtcZone& operator=(const UtcZone&) = delete;
};

class FakeVault : public ViewVault {
 public:
  std::vector<NoteAt> notes;
  TaskLists lists;
  PropsMap props;
  formula::Moment now;
  std::string templates;  // the templates folder, "" for none
  std::map<std::string, std::string> titles;
  std::set<std::string> mentioned;  // the notes that pass a mentions, comments or agents filter
  std::vector<SearchHit> hits;
  std::optional<base::Error> search_error;
  int props_loads = 0;
  int titles_loads = 0;

  ViewSource Snapshot() override {
    ViewSource source;
    source.notes = notes;
    source.lists = lists;
    source.now = now;
    source.props_fn = [this] {
      ++props_loads;
      return props;
    };
    return source;
  }
  std::string TemplatesFolder() const override { return templates; }
  std::function<bool(std::string_view)> TemplateTest() const override {
    return [prefix = templates + "/"](std::string_view rel) {
      return prefix.size() > 1 && rel.starts_with(prefix);
    };
  }
  std::optional<PathPredicate> MentionFilter(const std::vector<std::string>&) override {
    return Mentioned();
  }
  std::optional<PathPredicate> CommentFilter(const std::vector<std::string>&) override {
    return Mentioned();
  }
  std::optional<PathPredicate> AgentFilter(const std::vector<std::string>&) override {
    return Mentioned();
  }
  // Passes the notes named by the first target of each operator.
  std::optional<PathPredicate> GraphFilter(const std::vector<vaultsearch::GraphOp>& ops) override {
    std::set<std::string> want;
    for (const auto& op : ops) {
      if (!op.targets.empty()) want.insert(op.targets[0] + ".md");
    }
    return [want](std::string_view rel) { return want.contains(std::string(rel)); };
  }
  std::map<std::string, std::string> Titles() override {
    ++titles_loads;
    return titles;
  }
  base::Result<std::vector<SearchHit>> Search(const vaultsearch::ParsedQuery&) override {
    if (search_error) return *search_error;
    return hits;
  }
  vault::LocalGraph ViewGraph(const std::vector<vault::ViewRow>& rows) override {
    vault::LocalGraph g;
    for (const auto& r : rows) g.nodes.push_back({r.rel_path, r.name, "note", 0, 0});
    return g;
  }

 private:
  PathPredicate Mentioned() const {
    return [set = mentioned](std::string_view rel) { return set.contains(std::string(rel)); };
  }
};

}  // namespace tavry::views::testing

#endif  // TAVRY_VIEWS_VAULT_TEST_UTIL_H_
