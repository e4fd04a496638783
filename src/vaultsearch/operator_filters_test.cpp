/*
 * Runs OperatorFilters on parsed queries against sources that log, then checks which sources were
 * asked, how many filters came out and in which order they are tested. `made` records the building
 * and `tested` the running of the filters.
 */
#include "vaultsearch/operator_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::vaultsearch {
namespace {

// Sources whose makers and loaders log their calls, and whose filters log their tests and pass
// every path; a maker named in `absent` answers nullopt.
struct LoggedSources {
  std::vector<std::string> made, tested;
  std::string absent;

  // The functions hold `this`, so the LoggedSources must stay in place while they or their filters
  // are used. They copy the local `filter`, which is gone once Sources returns.
  OperatorSources Sources() {
    auto filter = [this](const std::string& name) -> std::optional<PathPredicate> {
      made.push_back(name);
      if (name == absent) return std::nullopt;
      return [this, name](std::string_view) {
        tested.push_back(name);
        return true;
      };
    };
    OperatorSources from;
    from.mentions = [=](const std::vector<std::string>&) { return filter("mentions"); };
    from.comments = [=](const std::vector<std::string>&) { return filter("comments"); };
    from.agents = [=](const std::vector<std::string>&) { return filter("agents"); };
    from.graph = [=](const std::vector<GraphOp>&) { return filter("graph"); };
    from.props = [this] {
      made.push_back("props");
      auto props = std::make_shared<NoteProps>();
      (*props)["a.md"] = {};
      return props;
    };
    from.task_lists = [this] {
      made.push_back("tasks");
      return std::make_shared<TaskLists>();
    };
    from.in_templates = [](std::string_view) { return false; };
    return from;
  }
};

TEST(OperatorFilters, EachOperatorAsksItsSourceOnceInTheOrderFiltersAreTested) {
  struct Case {
    std::string query, absent;
    std::vector<std::string> made;
    size_t filters;
  };
  // `made` also lists a maker that answers nullopt, while `filters` counts what is left: with
  // mentions absent, two makers are asked and one filter remains.
  const Case cases[] = {
      {"plain words", "", {}, 0},
      {"status=draft", "", {"props"}, 1},
      {"task:open", "", {"tasks"}, 1},
      {"links:[[b]] by:agent comments:open mentions:@ann",
       "",
       {"mentions", "comments", "agents", "graph"},
       4},
      {"mentions:@ann links:[[b]]", "mentions", {"mentions", "graph"}, 1},
      {"mentions:@ann comments:open by:agent is:orphan status=draft task:open",
       "",
       {"mentions", "comments", "agents", "graph", "props", "tasks"},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    LoggedSources log;
    log.absent = c.absent;
    std::vector<PathPredicate> filters = OperatorFilters(ParseQuery(c.query), 0, log.Sources());
    EXPECT_EQ(log.made, c.made);
    ASSERT_EQ(filters.size(), c.filters);
    // The sources' own filters run in the order they were made.
    std::vector<std::string> own;
    for (const std::string& m : log.made) {
      // An absent maker leaves no filter, and the filters built over props and tasks write nothing
      // to `tested`, so these names drop out.
      if (m != c.absent && m != "props" && m != "tasks") own.push_back(m);
    }
    // Results are ignored; each call is made for its log entry.
    for (const PathPredicate& f : filters) f("a.md");
    EXPECT_EQ(log.tested, own);
  }
}

}  // namespace
}  // namespace tavry::vaultsearch
