/*
 * Turns front matter values into the records the page works with and back, and compares and counts
 * properties. A record carries a kind, a text and, for a list with items, its items. Comparison
 * goes by the words a reader would see, not by kind, so a link and plain text with the same words
 * are equal. Counting ignores the case of property names and works on blocks passed in by the
 * caller. Nothing here reads a note or keeps state between calls.
 */
#include "tavry/service/property_values.h"

#include <algorithm>
#include <array>

#include "base/trim_space.h"
#include "base/unicode_class.h"

namespace tavry {

using appshell::Json;

namespace {

// The position in this array is cast to a Kind, so the order must match the enum's.
constexpr std::array<std::string_view, 8> kKindNames = {"empty", "text",     "number", "bool",
                                                        "date",  "datetime", "link",   "list"};

// An unknown name becomes text, so the page's words are kept and not refused.
frontmatter::Kind KindOfName(std::string_view name) {
  for (size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<frontmatter::Kind>(i);
  }
  return frontmatter::Kind::kText;
}

// A missing field and one that is not a string both read as empty.
std::string TextField(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One value of the page's; lists are read one level deep, their nested lists left out.
frontmatter::Value ScalarFrom(const Json& j, bool in_list) {
  const std::string kind = TextField(j, "kind");
  std::string text = TextField(j, "text");
  // Without a kind the text is typed as if it stood in the file: " 42 " becomes a number.
  if (kind.empty()) return frontmatter::Scalar(base::TrimSpace(text));
  frontmatter::Value v;
  v.kind = KindOfName(kind);
  if (v.kind == frontmatter::Kind::kList) {
    // An empty list serves as a marker here: the loop of the outer call sees its kind and drops
    // it.
    if (in_list) return v;
    if (auto items = j.find("items"); items != j.end() && items->is_array()) {
      for (const Json& item : *items) {
        if (!item.is_object()) continue;
        frontmatter::Value got = ScalarFrom(item, true);
        if (got.kind != frontmatter::Kind::kList) v.items.push_back(std::move(got));
      }
    }
    return v;
  }
  // Links are kept with their brackets: " Some Note " becomes "[[Some Note]]", while a text that
  // already starts with "[[" is left as it is.
  if (v.kind == frontmatter::Kind::kLink && !text.starts_with("[[")) {
    text = "[[" + std::string(base::TrimSpace(text)) + "]]";
  }
  // A named kind is taken at its word; the text is neither trimmed nor checked against it.
  v.text = std::move(text);
  return v;
}

// The value as a reader sees it: "[[A]]" gives "A", and a list of p and q gives "p, q".
std::string ValueWords(const frontmatter::Value& v) {
  if (v.kind == frontmatter::Kind::kList) {
    std::string out;
    for (const frontmatter::Value& item : v.items) {
      if (!out.empty()) out += ", ";
      out += ValueWords(item);
    }
    return out;
  }
  if (v.kind == frontmatter::Kind::kLink) return *v.Link();
  return v.text;
}

// Keeps the note's "id" and entries without a key out of the panel and out of comparisons. The
// match on "id" is exact in case.
bool Listed(const frontmatter::Entry& e) { return !e.key.empty() && e.key != "id"; }

}  // namespace

Json ToPropertyValue(const frontmatter::Value& v) {
  Json out = {{"kind", frontmatter::KindName(v.kind)}, {"text", v.text}};
  if (!v.items.empty()) {
    Json items = Json::array();
    for (const frontmatter::Value& item : v.items) items.push_back(ToPropertyValue(item));
    out["items"] = std::move(items);
  }
  return out;
}

base::Result<frontmatter::Value> FromPropertyValue(const Json& j) {
  if (!j.is_object()) return base::Error::New("a property's value is not a value");
  return ScalarFrom(j, false);
}

Json PropertiesOf(const frontmatter::Block& block) {
  Json out = Json::array();
  block.VisitKeyed([&](const frontmatter::Entry& e) {
    if (!Listed(e)) return true;
    Json p = {{"key", e.key}, {"value", ToPropertyValue(e.value)}};
    // An opaque entry also carries its raw text, so the page has something to show for it.
    if (e.opaque) {
      p["opaque"] = true;
      if (!e.raw.empty()) p["raw"] = e.raw;
    }
    out.push_back(std::move(p));
    return true;
  });
  return out;
}

// An opaque entry is compared by its source text after the first colon; without a colon it has no
// words.
std::string PropertyWords(const frontmatter::Entry& e) {
  if (!e.opaque) return ValueWords(e.value);
  const size_t colon = e.raw.find(':');
  if (colon == std::string::npos) return "";
  return std::string(base::TrimSpace(std::string_view(e.raw).substr(colon + 1)));
}

Json PropertyChanges(const frontmatter::Block& older, const frontmatter::Block& newer) {
  std::map<std::string, std::string> before;
  older.VisitKeyed([&](const frontmatter::Entry& e) {
    // With a repeated key, emplace keeps the first value.
    if (Listed(e)) before.emplace(e.key, PropertyWords(e));
    return true;
  });
  // Records the keys already dealt with. Only whether emplace inserted matters; the stored bool is
  // never read.
  std::map<std::string, bool> kept;
  Json out = Json::array();
  newer.VisitKeyed([&](const frontmatter::Entry& e) {
    if (!Listed(e) || !kept.emplace(e.key, true).second) return true;
    const std::string words = PropertyWords(e);
    auto it = before.find(e.key);
    if (it == before.end() || it->second != words) {
      out.push_back(
          {{"key", e.key}, {"from", it == before.end() ? "" : it->second}, {"to", words}});
    }
    return true;
  });
  // Keys of the newer block are already in the map, so just the removed ones get through, each
  // once even if repeated. The lookup in before always finds its key, as the first pass used the
  // same filter.
  older.VisitKeyed([&](const frontmatter::Entry& e) {
    if (Listed(e) && kept.emplace(e.key, false).second) {
      out.push_back({{"key", e.key}, {"from", before[e.key]}, {"to", ""}});
    }
    return true;
  });
  return out;
}

std::vector<PropertyKey> CountKeys(const std::map<std::string, frontmatter::Block>& blocks) {
  reconcile::KeyTally tally;
  // The map hands over its notes in path order, which decides whose spelling of a name is shown.
  for (const auto& [path, block] : blocks) tally.Add(reconcile::KeyUses(block));
  return tally.Keys();
}

std::vector<std::string> CountValues(const std::vector<const frontmatter::Block*>& blocks,
                                     std::string_view key) {
  const std::string lower = base::ToLower(key);
  std::map<std::string, int64_t> counts;
  auto count = [&](const std::string& text) {
    if (!text.empty()) ++counts[text];
  };
  for (const frontmatter::Block* block : blocks) {
    block->VisitKeyed([&](const frontmatter::Entry& e) {
      // Opaque entries have no typed value to count. Unlike Listed, this does not leave out "id".
      if (e.opaque || e.key.empty() || base::ToLower(e.key) != lower) return true;
      if (e.value.kind == frontmatter::Kind::kList) {
        // A list counts as its separate items, so [a, b] adds one to "a" and one to "b".
        for (const frontmatter::Value& item : e.value.items) count(item.text);
      } else {
        count(e.value.text);
      }
      return true;
    });
  }
  std::vector<std::pair<std::string, int64_t>> sorted(counts.begin(), counts.end());
  // The pairs arrive in text order and a stable sort keeps that among equal counts: b used twice,
  // then a and c used once, gives b, a, c.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> out;
  out.reserve(sorted.size());
  for (auto& [text, n] : sorted) out.push_back(std::move(text));
  return out;
}

std::vector<std::string> CountValues(const std::map<std::string, frontmatter::Block>& blocks,
                                     std::string_view key) {
  // The pointers refer to the caller's map and are used only during this call.
  std::vector<const frontmatter::Block*> all;
  all.reserve(blocks.size());
  for (const auto& [path, block] : blocks) all.push_back(&block);
  return CountValues(all, key);
}

}  // namespace tavry
