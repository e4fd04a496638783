// What running a view needs from the rest of the vault: the search query language, the note,
// task, property and link providers, and search. Views reach them only through these interfaces,
// so the view logic runs (and is tested) on its own; the vault supplies the real implementations.
#ifndef TAVRY_VIEWS_PORTS_H_
#define TAVRY_VIEWS_PORTS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formula/value.h"
#include "frontmatter/block.h"
#include "tasks/task.h"

namespace tavry::views {

using TaskLists = std::map<std::string, std::vector<tasks::Task>, std::less<>>;
using PropsMap = std::map<std::string, frontmatter::Block, std::less<>>;

// A note as a view run lists it.
struct NoteAt {
  std::string rel;   // vault-relative path
  std::string name;  // display name; may be empty until filled
  int64_t at = 0;    // last update, Unix milliseconds; 0 when unknown
  friend bool operator==(const NoteAt&, const NoteAt&) = default;
};

// The search query language, as the view reader uses it.
class QuerySyntax {
 public:
  virtual ~QuerySyntax() = default;
  struct KeyValue {
    std::string key;  // lower-cased
    std::string value;
  };
  // The key and value of `raw` when the query scanner reads it as exactly one token and that
  // token splits at a colon; nullopt otherwise (a token opened by a quote never splits).
  virtual std::optional<KeyValue> SplitOne(std::string_view raw) const = 0;
  // Whether `key` is a valid property key.
  virtual bool PropKey(std::string_view key) const = 0;
  // The folded form of a text, as names are compared for ordering.
  virtual std::string Fold(std::string_view text) const = 0;
};

// A parsed search query, as a view run consults it.
class ViewQuery {
 public:
  virtual ~ViewQuery() = default;
  // The query has search words.
  virtual bool HasTerms() const = 0;
  // The query has `task` values, a `due` or a `do` filter: its rows are tasks.
  virtual bool ListsTasks() const = 0;
  // The query names folders with `in`, and whether `rel` lies in any of them.
  virtual bool NamesFolders() const = 0;
  virtual bool UnderAnyFolder(std::string_view rel) const = 0;
  // Which single tasks become rows, at the time `now`.
  virtual std::function<bool(const tasks::Task&)> TaskRowMatcher(formula::Moment now) const = 0;
};

// How a property value sorts: numbers first in numeric order, then texts, then notes without it.
struct PropSortKey {
  enum Tier : uint8_t { kNumber = 0, kText = 1, kNone = 2 };
  Tier tier = kNone;
  double number = 0;
  std::string text;
};

// The property rules of front matter.
class PropRules {
 public:
  virtual ~PropRules() = default;
  // The first entry for `key` (letter case ignored; opaque entries and "id" skipped).
  virtual std::optional<frontmatter::Value> LookupProp(const frontmatter::Block& block,
                                                       std::string_view key) const = 0;
  // A value's text: a link's target, a list's items joined by ", ".
  virtual std::string PropText(const frontmatter::Value& v) const = 0;
  virtual PropSortKey SortKeyOf(const std::optional<frontmatter::Value>& v) const = 0;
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

// The vault as a view run sees it.
class ViewVault {
 public:
  virtual ~ViewVault() = default;
  virtual const QuerySyntax& Syntax() const = 0;
  virtual const PropRules& Rules() const = 0;
  virtual ViewSource Snapshot() = 0;
  virtual std::unique_ptr<ViewQuery> ParseQuery(std::string_view text) const = 0;
  // The notes that pass every operator of `query`, in their given order, each named.
  virtual std::vector<NoteAt> FilteredNotes(formula::Moment now, std::vector<NoteAt> notes,
                                            const TaskLists& lists,
                                            const ViewQuery& query) = 0;
  virtual base::Result<std::vector<SearchHit>> Search(std::string_view query) = 0;
  // The local graph of `paths` as JSON, for the graph shape.
  virtual std::string ViewGraph(const std::vector<std::string>& paths) = 0;
};

}  // namespace tavry::views

#endif  // TAVRY_VIEWS_PORTS_H_
