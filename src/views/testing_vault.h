// A small in-memory vault for tests, benchmarks and fuzzing of views: notes with tasks and front
// matter, a query reader that knows search words and the operators "task:", "in:" and "due:any",
// and canned search hits.
#ifndef TAVRY_VIEWS_TESTING_VAULT_H_
#define TAVRY_VIEWS_TESTING_VAULT_H_

#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/floats.h"
#include "base/unicode_class.h"
#include "views/ports.h"

namespace tavry::views::testing {

// Splits operator tokens for tests. Quotes are stripped wherever they stand and only the first
// colon separates, so sort:prop:price gives "sort" and "prop:price".
class FakeSyntax : public QuerySyntax {
 public:
  std::optional<KeyValue> SplitOne(std::string_view raw) const override {
    // A token that opens with a quote is plain text even if it holds a colon, as in "a:b".
    if (raw.empty() || raw[0] == '"') return std::nullopt;
    std::string text;
    for (char c : raw) {
      if (c != '"') text += c;
    }
    const size_t colon = text.find(':');
    // A colon at the start leaves no key, so the token is no operator; an empty value after the
    // colon is accepted.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    // Only the key is lowercased; the value keeps its case.
    return KeyValue{base::ToLower(text.substr(0, colon)), text.substr(colon + 1)};
  }
  bool PropKey(std::string_view key) const override {
    return !key.empty() && key.find_first_of(":#\"'\n") == std::string_view::npos;
  }
  std::string Fold(std::string_view text) const override { return base::ToLower(text); }
};

// Property lookup, text and sort keys in simple form. SortKeyOf builds on PropText, so a list
// sorts by its joined text.
class FakeRules : public PropRules {
 public:
  std::optional<frontmatter::Value> LookupProp(const frontmatter::Block& block,
                                               std::string_view key) const override {
    for (const frontmatter::Entry& e : block.Entries()) {
      // Entries without a key, opaque ones and "id" can't be looked up. Among the rest the first
      // match wins, ignoring case.
      if (e.key.empty() || e.opaque || e.key == "id") continue;
      if (base::EqualFold(e.key, key)) return e.value;
    }
    return std::nullopt;
  }
  std::string PropText(const frontmatter::Value& v) const override {
    if (auto link = v.Link()) return *link;
    if (v.kind != frontmatter::Kind::kList) return v.text;
    std::string out;
    // Nested lists are flattened by the recursion, so a list of a and b reads "a, b". The
    // separator depends on the text so far, so empty leading items don't produce one.
    for (const auto& item : v.items) out += (out.empty() ? "" : ", ") + PropText(item);
    return out;
  }
  PropSortKey SortKeyOf(const std::optional<frontmatter::Value>& v) const override {
    // A missing property and an empty one get the same default key.
    if (!v || v->kind == frontmatter::Kind::kEmpty) return {};
    if (v->kind == frontmatter::Kind::kNumber) {
      // A number that fails to parse falls through and sorts as text.
      if (auto n = base::ParseFloat(v->text); n.ok()) return {PropSortKey::kNumber, *n, ""};
    }
    return {PropSortKey::kText, 0, base::ToLower(PropText(*v))};
  }
};

// Reads the query once, in the constructor, and answers from three fields afterwards. Tokens are
// cut at blanks without regard to quotes, so a folder name with a blank in it becomes two tokens.
class FakeQuery : public ViewQuery {
 public:
  explicit FakeQuery(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t blank = text.find(' ', start);
      // The last token has no blank after it; taking the end of the text instead moves start past
      // the end and finishes the loop.
      if (blank == std::string_view::npos) blank = text.size();
      const std::string_view tok = text.substr(start, blank - start);
      start = blank + 1;
      if (tok.empty()) continue;
      if (tok.substr(0, 5) == "task:") {
        tasks_ = std::string(tok.substr(5));
      } else if (tok == "due:any") {
        // Stored as "open", so it replaces an earlier task: word, just as a later one would
        // replace it.
        tasks_ = "open";
      } else if (tok.substr(0, 3) == "in:") {
        folders_.push_back(base::ToLower(tok.substr(3)));
      } else {
        // Whatever isn't one of the three operators counts as a search word, even something like
        // sort:due.
        terms_ = true;
      }
    }
  }
  bool HasTerms() const override { return terms_; }
  bool ListsTasks() const override { return !tasks_.empty(); }
  bool NamesFolders() const override { return !folders_.empty(); }
  bool UnderAnyFolder(std::string_view rel) const override {
    const std::string lower = base::ToLower(rel);
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& f) {
      // The added slash keeps "work" from matching "Workshop/a.md", while deeper subfolders still
      // match. Both sides are lowercased.
      return lower.rfind(f + "/", 0) == 0;
    });
  }
  std::function<bool(const tasks::Task&)> TaskRowMatcher(formula::Moment) const override {
    // Copied into the lambda so that the predicate can outlive the query. A word other than any,
    // open or done matches no task.
    const std::string want = tasks_;
    return [want](const tasks::Task& t) {
      return want == "any" || (want == "open" && !t.checked) || (want == "done" && t.checked);
    };
  }

 private:
  bool terms_ = false;
  std::string tasks_;
  std::vector<std::string> folders_;
};

// Tests fill the public fields, and Snapshot copies notes, lists and time, so later changes to
// those don't reach a source already taken.
class FakeVault : public ViewVault {
 public:
  std::vector<NoteAt> notes;
  TaskLists lists;
  PropsMap props;
  formula::Moment now;
  std::vector<SearchHit> hits;
  std::optional<base::Error> search_error;
  int props_loads = 0;

  const QuerySyntax& Syntax() const override { return syntax_; }
  const PropRules& Rules() const override { return rules_; }
  ViewSource Snapshot() override {
    ViewSource source;
    source.notes = notes;
    source.lists = lists;
    source.now = now;
    // Holds `this`, so the vault must outlive the source and stay in place. The properties are
    // those at the time of the load, and the counter shows how often that happened.
    source.props_fn = [this] {
      ++props_loads;
      return props;
    };
    return source;
  }
  std::unique_ptr<ViewQuery> ParseQuery(std::string_view text) const override {
    return std::make_unique<FakeQuery>(text);
  }
  // Keeps the input order. A note passes if it's outside Templates/, under a named folder if there
  // is one, and, for a task query, has at least one admitted task.
  std::vector<NoteAt> FilteredNotes(formula::Moment now_at, std::vector<NoteAt> in,
                                    const TaskLists& task_lists,
                                    const ViewQuery& query) override {
    std::vector<NoteAt> out;
    const auto admits = query.TaskRowMatcher(now_at);
    for (NoteAt& n : in) {
      if (n.rel.rfind("Templates/", 0) == 0) continue;
      if (query.NamesFolders() && !query.UnderAnyFolder(n.rel)) continue;
      if (query.ListsTasks()) {
        auto it = task_lists.find(n.rel);
        if (it == task_lists.end() ||
            std::none_of(it->second.begin(), it->second.end(), admits)) {
          continue;
        }
      }
      // For a note at the root rfind gives npos, and npos + 1 wraps to 0, so the whole path
      // becomes the name. This must come before the note is moved.
      if (n.name.empty()) n.name = n.rel.substr(n.rel.rfind('/') + 1);
      out.push_back(std::move(n));
    }
    return out;
  }
  base::Result<std::vector<SearchHit>> Search(std::string_view) override {
    // A set error wins over any hits, and the query text plays no part.
    if (search_error) return *search_error;
    return hits;
  }
  // Reports just the number of paths, so three paths give {"nodes":3}.
  std::string ViewGraph(const std::vector<std::string>& paths) override {
    return "{\"nodes\":" + std::to_string(paths.size()) + "}";
  }

 private:
  FakeSyntax syntax_;
  FakeRules rules_;
};

}  // namespace tavry::views::testing

#endif  // TAVRY_VIEWS_TESTING_VAULT_H_
