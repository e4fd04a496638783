// What running a view needs of the vault: a snapshot of its notes, tasks and front matter, the note
// filters only the vault can evaluate (templates, mentions, comments, agent authors, the link
// graph), titles, search and the graph of a set of notes. The query language, property and task
// filters come from vaultsearch; the Vault's adapter is in vault_views.h.
#ifndef TAVRY_VIEWS_PORTS_H_
#define TAVRY_VIEWS_PORTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formula/value.h"
#include "vault/link_types.h"
#include "vaultsearch/prop_filter.h"
#include "vaultsearch/query.h"
#include "vaultsearch/task_filter.h"

namespace tavry::views {

using TaskLists = vaultsearch::TaskLists;
using PropsMap = vaultsearch::NoteProps;
using PathPredicate = vaultsearch::PathPredicate;

// A note as a view run lists it.
struct NoteAt {
  std::string rel;   // vault-relative path
  std::string name;  // display name; may be empty until filled
  int64_t at = 0;    // last update, Unix milliseconds; 0 when unknown
  friend bool operator==(const NoteAt&, const NoteAt&) = default;
};

// One search hit.
struct SearchHit {
  std::string rel;
  std::string name;
  bool folder = false;
  bool related_only = false;
};

// A snapshot of the vault for one view run or one batch of runs. Used by one thread at a time: the
// front matter is loaded on first need without a lock.
struct ViewSource {
  std::vector<NoteAt> notes;  // every note, in note-list order
  TaskLists lists;            // every note's tasks
  formula::Moment now;
  std::function<PropsMap()> props_fn;  // every note's front matter, loaded on first need

  // The front matter, loaded once.
  const PropsMap& Props();

 private:
  std::optional<PropsMap> props_;
};

// The vault as a view run sees it. A filter answers nullopt when it has nothing to test.
class ViewVault {
 public:
  virtual ~ViewVault() = default;
  virtual ViewSource Snapshot() = 0;
  // The templates folder; "" when none is set.
  virtual std::string TemplatesFolder() const = 0;
  // Whether a path lies in the templates folder as it is now.
  virtual std::function<bool(std::string_view)> TemplateTest() const = 0;
  // Notes that mention the people, have comment threads of the kinds, were edited by the agents.
  virtual std::optional<PathPredicate> MentionFilter(const std::vector<std::string>& people) = 0;
  virtual std::optional<PathPredicate> CommentFilter(const std::vector<std::string>& kinds) = 0;
  virtual std::optional<PathPredicate> AgentFilter(const std::vector<std::string>& agents) = 0;
  // Notes that pass every graph operator.
  virtual std::optional<PathPredicate> GraphFilter(
      const std::vector<vaultsearch::GraphOp>& ops) = 0;
  // Every note's title by path.
  virtual std::map<std::string, std::string> Titles() = 0;
  // The search box's results for the query, parsed once by the caller.
  virtual base::Result<std::vector<SearchHit>> Search(const vaultsearch::ParsedQuery& query) = 0;
  // The graph of the rows' notes, for the graph shape.
  virtual vault::LocalGraph ViewGraph(const std::vector<vault::ViewRow>& rows) = 0;
};

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_PORTS_H_
