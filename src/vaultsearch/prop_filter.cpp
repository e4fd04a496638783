/*
 * Decides whether a note's front matter passes a query's property filters and derives the keys its
 * values sort by. The predicate from PropFilterOver finds the block of a path, and Matches looks
 * the property up, settles an absent value first and puts scalars to ValueEquals or ValueCompares,
 * where the value's kind picks the rule. The only state shared between calls is a constant empty
 * block.
 */
#include "vaultsearch/prop_filter.h"

#include <algorithm>
#include <cmath>

#include "base/floats.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "textindex/fold.h"
#include "vaultsearch/internal/text.h"

namespace tavry::vaultsearch {
namespace {

using frontmatter::Kind;
using frontmatter::Value;

std::optional<double> Number(std::string_view s) {
  base::Result<double> r = base::ParseFloat(s);
  if (!r.ok()) return std::nullopt;
  return *r;
}

int Sign(int c) { return (c > 0) - (c < 0); }

template <class T>
int Cmp(const T& a, const T& b) {
  return (a > b) - (a < b);
}

// An empty text, an empty list and a key without a value all count as absent, so "tags: []" passes
// "tags!=a" and fails "prop:tags".
bool Present(const std::optional<Value>& v) {
  if (!v || v->kind == Kind::kEmpty) return false;
  return v->kind == Kind::kList ? !v->items.empty() : !v->text.empty();
}

bool Holds(int c, std::string_view op) {
  if (op == "<") return c < 0;
  if (op == "<=") return c <= 0;
  if (op == ">") return c > 0;
  if (op == ">=") return c >= 0;
  return false;
}

}  // namespace

std::optional<Value> LookupProp(const frontmatter::Block& block, std::string_view key) {
  // Entry by entry: a note's block may hold a million blank lines.
  std::optional<Value> found;
  block.VisitKeyed([&](const frontmatter::Entry& e) {
    if (e.opaque || e.key == "id" || !base::EqualFold(e.key, key)) return true;
    found = e.value;
    return false;
  });
  return found;
}

std::string LinkName(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.starts_with("[[")) text.remove_prefix(2);
  if (text.ends_with("]]")) text.remove_suffix(2);
  return std::string(text);
}

bool ValueEquals(const Value& item, std::string_view want) {
  switch (item.kind) {
    case Kind::kNumber: {
      std::optional<double> a = Number(item.text), b = Number(want);
      // If either side reads as no number, the break leads to the folded text comparison below.
      if (a && b) return *a == *b;
      break;
    }
    case Kind::kDate:
    case Kind::kDatetime:
      // The prefix test lets "2024-05" take every day of that month. Relative words are not
      // resolved here, so "today" equals no date.
      return item.text.starts_with(want);
    case Kind::kLink:
      return base::EqualFold(item.Link().value_or(""), LinkName(want));
    default:
      break;
  }
  std::string folded = textindex::Fold(item.text);
  // The brackets come off `want` for one comparison and stay for the other, so "[[x]]" and "x"
  // both match a text x.
  return folded == textindex::Fold(LinkName(want)) || folded == textindex::Fold(want);
}

bool ValueCompares(const Value& item, std::string_view op, std::string_view want, int64_t now_ms) {
  switch (item.kind) {
    case Kind::kText:
      return Holds(Sign(textindex::Fold(item.text).compare(textindex::Fold(want))), op);
    case Kind::kNumber: {
      std::optional<double> a = Number(item.text), b = Number(want);
      // Cmp gives 0 when a side is NaN, which would make "<=" and ">=" hold.
      if (!a || !b || std::isnan(*a) || std::isnan(*b)) return false;
      return Holds(Cmp(*a, *b), op);
    }
    case Kind::kDate:
    case Kind::kDatetime: {
      std::string w = RelativeDay(want, now_ms).value_or(std::string(want));
      // The value is cut to the length of the bound, so 2024-05-03T10:00 against 2024-05-03
      // compares equal: ">=" holds and ">" does not.
      std::string_view have = std::string_view(item.text).substr(0, w.size());
      return Holds(Sign(have.compare(w)), op);
    }
    default:
      return false;
  }
}

std::optional<std::string> RelativeDay(std::string_view want, int64_t now_ms) {
  std::string lower = internal::Lower(want);
  if (lower == "today" || lower == "heute") return LocalDay(now_ms, 0);
  if (lower == "tomorrow" || lower == "morgen") return LocalDay(now_ms, 1);
  // The size test comes first because back() needs a non-empty view, and a lone "d" has no count.
  if (want.size() < 2 || (want.back() != 'd' && want.back() != 'w')) return std::nullopt;
  std::optional<int64_t> n = internal::ParseInt(want.substr(0, want.size() - 1), true);
  if (!n) return std::nullopt;
  int64_t days = *n;
  // Weeks become days, "2w" giving 14; a count too large for 64 bits is clamped to the end of the
  // range on its own side.
  if (want.back() == 'w' && __builtin_mul_overflow(days, 7, &days))
    days = *n < 0 ? INT64_MIN : INT64_MAX;
  return LocalDay(now_ms, days);
}

bool Matches(const PropFilter& f, const frontmatter::Block& block, int64_t now_ms) {
  std::optional<Value> v = LookupProp(block, f.key);
  bool result;
  if (f.op == "has") {
    result = Present(v);
  } else if (!Present(v)) {
    result = f.op == "!=";
  } else {
    std::vector<Value> single;
    const std::vector<Value>* items = &v->items;
    if (v->kind != Kind::kList) {
      single.push_back(*v);
      items = &single;
    }
    auto equal = [&](const Value& item) { return ValueEquals(item, f.val); };
    if (f.op == "!=") {
      result = std::none_of(items->begin(), items->end(), equal);
    } else if (f.op == "=") {
      result = std::any_of(items->begin(), items->end(), equal);
    } else {
      result = std::any_of(items->begin(), items->end(), [&](const Value& item) {
        return ValueCompares(item, f.op, f.val, now_ms);
      });
    }
  }
  // Negation comes last, over the whole list: for [a, b], "tags!=a" is false and "-tags!=a" is
  // true.
  return f.neg ? !result : result;
}

std::optional<PathPredicate> PropFilterOver(
    const ParsedQuery& q, int64_t now_ms,
    const std::function<std::shared_ptr<const NoteProps>()>& all_props) {
  if (q.props.empty()) return std::nullopt;
  std::shared_ptr<const NoteProps> props = all_props();
  // The filters are copied and the map is held by its shared pointer, so the predicate may outlive
  // `q`.
  return [props, filters = q.props, now_ms](std::string_view path) {
    static const frontmatter::Block kEmpty;
    const frontmatter::Block* block = &kEmpty;
    if (props) {
      if (auto it = props->find(std::string(path)); it != props->end()) block = &it->second;
    }
    for (const PropFilter& f : filters) {
      if (!Matches(f, *block, now_ms)) return false;
    }
    return true;
  };
}

std::string PropText(const Value& v) {
  if (v.kind == Kind::kLink) return v.Link().value_or("");
  if (v.kind != Kind::kList) return v.text;
  std::string out;
  for (size_t i = 0; i < v.items.size(); ++i) {
    if (i > 0) out += ", ";
    out += PropText(v.items[i]);
  }
  return out;
}

PropSortKey SortKeyOf(const Value& value) {
  // A list sorts by its first item; an empty list stays itself and ends up as none.
  const Value& v = value.kind == Kind::kList && !value.items.empty() ? value.items.front() : value;
  PropSortKey key;
  if (v.kind == Kind::kNumber) {
    if (std::optional<double> f = Number(v.text)) {
      key.num = true;
      key.f = *f;
      return key;
    }
  }
  if (v.kind != Kind::kEmpty && v.kind != Kind::kList) key.s = textindex::Fold(PropText(v));
  key.none = key.s.empty();
  return key;
}

int PropSortKey::Compare(const PropSortKey& o) const {
  // Must come first: a none key has num false and an empty text, so the checks below would place
  // it before the texts.
  if (none || o.none) return Cmp(none, o.none);
  if (num && o.num) return Cmp(f, o.f);
  if (num != o.num) return num ? -1 : 1;
  return Sign(s.compare(o.s));
}

}  // namespace tavry::vaultsearch
