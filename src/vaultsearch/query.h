// The search and view query language: one parser turns what a user or an agent typed into a
// ParsedQuery of search words, quoted phrases, key:value operators (several also under German
// words) and property filters.
//
//   ParsedQuery q = ParseQuery("in:Projects \"launch plan\" status=open due:<2w");
//   q.in        // {"projects"}
//   q.phrases   // {"launch plan"}
//   q.props[0]  // {key "status", op "=", val "open"}
//
// The parser never fails: an operator whose value it cannot read does nothing, and a token that is
// no operator becomes search words. A query is read up to kMaxQueryBytes bytes and kMaxQueryTokens
// tokens; the rest is ignored, so no query makes more work than that.
//
// Times are Unix milliseconds; days are "YYYY-MM-DD" in the process's local time zone.
//
// Thread safety: pure functions; a ParsedQuery is a plain value.
#ifndef TAVRY_VAULTSEARCH_QUERY_H_
#define TAVRY_VAULTSEARCH_QUERY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tasks/task.h"

namespace tavry::vaultsearch {

inline constexpr size_t kMaxQueryBytes = 4096;
inline constexpr size_t kMaxQueryTokens = 64;

struct Token {
  std::string text;     // the characters with the double quotes removed
  bool quoted = false;  // a double quote occurred in the token
  bool opened = false;  // the token began with a double quote
  friend bool operator==(const Token&, const Token&) = default;
};

enum class KindFilter { kAny = 0, kNotes = 1, kWhiteboards = 2 };

struct UpdatedFilter {
  bool within = true;  // keep notes updated within the span; false: longer ago
  int64_t dur_ms = 0;
  friend bool operator==(const UpdatedFilter&, const UpdatedFilter&) = default;
};

enum class DueKind { kOverdue = 0, kOnDay = 1, kWithin = 2 };

struct DueWindow;

struct DueFilter {
  DueKind kind = DueKind::kOverdue;
  int64_t days = 0;
  bool planned = false;  // test a task's do date instead of its due date
  // The window as of `now_ms`: today and today plus `days`.
  DueWindow At(int64_t now_ms) const;
  friend bool operator==(const DueFilter&, const DueFilter&) = default;
};

struct DueWindow {
  DueFilter f;
  std::string today;
  std::string edge;
  // True when the task is unchecked, has the date tested, and the date lies in the window:
  // before today (overdue), on the edge day (on a day), or on or before the edge (within).
  bool Admits(const tasks::Task& task) const;
};

struct GraphOp {
  std::string op;  // "links", "from", "near", "near2", "between", "related" or "orphan"
  std::vector<std::string> targets;
  friend bool operator==(const GraphOp&, const GraphOp&) = default;
};

struct PropFilter {
  std::string key;
  std::string op;  // "has", "=", "!=", "<", "<=", ">" or ">="
  std::string val;
  bool neg = false;
  friend bool operator==(const PropFilter&, const PropFilter&) = default;
};

struct ParsedQuery {
  std::vector<std::string> terms;    // folded search words, edge punctuation trimmed
  std::vector<std::string> words;    // plain tokens split at white space, as typed
  std::vector<std::string> phrases;  // folded quoted tokens holding a blank or tab
  bool exact = false;                // some plain token was quoted
  std::vector<std::string> in;       // folded folders without outer "/"; "" is the vault root
  KindFilter kind = KindFilter::kAny;
  std::optional<UpdatedFilter> updated;
  std::vector<std::string> mentions;
  std::vector<std::string> comments;  // "any", "me", "open", "resolved"
  std::vector<std::string> by;
  std::vector<std::string> tasks;  // "any", "open", "done"
  std::optional<DueFilter> due;
  std::optional<DueFilter> planned;
  std::vector<GraphOp> graph;
  std::vector<PropFilter> props;

  // Applies one operator (`key` lower-cased, one of QueryOperators) to this record.
  void ApplyFilter(std::string_view key, std::string_view value);
  // The is, in and updated tests of one note or folder. `modified_ms` absent: no update time,
  // which fails every updated filter.
  bool Keep(std::string_view path, bool is_folder, std::optional<int64_t> modified_ms,
            int64_t now_ms) const;
  // Whether an in folder names `folder` or one inside it.
  bool AsksFor(std::string_view folder) const;
  // Whether every phrase occurs in the folded name, a line feed and the folded plain text of
  // `body`; true when there are no phrases.
  bool HasPhrases(std::string_view name, std::string_view body) const;
  // The same with the body's folded plain text made beforehand.
  bool HasPhrasesIn(std::string_view name, std::string_view folded_body) const;

  friend bool operator==(const ParsedQuery&, const ParsedQuery&) = default;
};

// The tokens of a query: blanks and tabs separate them outside double quotes and outside a wiki
// link's double brackets; an unclosed quote runs to the end.
std::vector<Token> ScanTokens(std::string_view text);

// A token's key (lower-cased) and value, when it does not begin with a quote and holds a ":"
// after its first character.
struct KeyValue {
  std::string key;
  std::string value;
};
std::optional<KeyValue> Split(const Token& token);

ParsedQuery ParseQuery(std::string_view text);

// Whether `key` (lower-cased) is one of the 22 operator keys.
bool IsQueryOperator(std::string_view key);

std::optional<DueFilter> ParseDue(std::string_view value);
std::optional<UpdatedFilter> ParseUpdated(std::string_view value);
std::vector<std::string> LinkTargets(std::string_view value);

// The local calendar day of `now_ms` moved by `n` days at noon, as YYYY-MM-DD. Days before year 1
// or after year 9999 are written as 0001-01-01 and 9999-12-31, so that byte order stays date order.
std::string LocalDay(int64_t now_ms, int64_t n);

std::optional<PropFilter> ParsePropToken(std::string_view text, bool opened);
struct PropSplit {
  std::string key;
  std::string op;
  std::string value;
};
std::optional<PropSplit> SplitPropOp(std::string_view text);
bool PropKey(std::string_view text);

// Whether `path` lies in one of the folded `folders` ("" is the vault root: a path without "/").
bool UnderAny(std::string_view path, const std::vector<std::string>& folders);

}  // namespace tavry::vaultsearch

#endif  // TAVRY_VAULTSEARCH_QUERY_H_
