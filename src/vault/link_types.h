// The records the link side of a vault answers with, and their JSON forms.
#ifndef TAVRY_VAULT_LINK_TYPES_H_
#define TAVRY_VAULT_LINK_TYPES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "vaultsearch/query.h"
#include "wikilink/heading.h"

namespace tavry::vault {

// A place inside a note that a link fragment names.
struct LinkPlace {
  std::string kind;   // "heading", "block" or "element"
  int64_t start = 0;  // code points from the start of the body; 0 for an element
  int64_t end = 0;
  int64_t section_end = 0;  // a heading's section end, else 0
  std::string heading;
  std::string element;
  std::string block;  // without "^"
  friend bool operator==(const LinkPlace&, const LinkPlace&) = default;
};
void WriteJson(base::JsonWriter& w, const LinkPlace& p);

// A link target resolved with its place.
struct LinkTarget {
  std::string rel;
  bool found = false;
  std::string fragment;  // split off the target; "" when the whole target named a note
  std::optional<LinkPlace> place;
  bool dangling = false;  // found, but no fragment tried names a place in it
  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

// One note linking to another, or carrying a tag.
struct BacklinkSource {
  std::string rel_path;
  std::string name;  // title, else the file name without extension
  std::vector<std::string> snippets;
  std::vector<int64_t> pages;         // left out of the JSON form when empty
  std::vector<std::string> dangling;  // left out when empty
  bool embeds = false;                // left out when false
};
void WriteJson(base::JsonWriter& w, const BacklinkSource& s);

// One mention of a note's title in another note.
struct UnlinkedMention {
  std::string snippet;  // the mention's line as a one-line snippet
  int64_t ordinal = 0;  // 0, 1 or 2
  std::string line;     // the line unchanged
  int64_t rune_start = 0;
  int64_t rune_end = 0;
  friend bool operator==(const UnlinkedMention&, const UnlinkedMention&) = default;
};
void WriteJson(base::JsonWriter& w, const UnlinkedMention& m);

// A note that names another's title without linking to it.
struct UnlinkedSource {
  std::string rel_path;
  std::string name;
  std::vector<UnlinkedMention> mentions;  // the first three
  int64_t more = 0;                       // further mentions; left out when 0
};
void WriteJson(base::JsonWriter& w, const UnlinkedSource& s);

// A note close in meaning, with the matching passage.
struct RelatedNote {
  std::string rel_path;
  std::string title;
  std::string snippet;
  int64_t rune_start = 0;
  int64_t rune_end = 0;
};
void WriteJson(base::JsonWriter& w, const RelatedNote& r);

// A suggested connection of a note.
struct Possible {
  std::string rel;
  std::string title;
  std::string kind;  // "mention", "cocited" or "related"
  int64_t count = 0;
  std::optional<UnlinkedMention> mention;
  std::string snippet;
  int64_t rune_start = 0;
  int64_t rune_end = 0;
};
void WriteJson(base::JsonWriter& w, const Possible& p);

// One row of a saved view, as the graph of a view reads it.
struct ViewRow {
  std::string rel_path;
  std::string name;
};

// A graph operator of a search query, as the query parser makes it.
using GraphOp = vaultsearch::GraphOp;

// The choices of a note's local graph.
struct GraphQuery {
  int64_t depth = 1;
  bool properties = false;  // follow and show property links
  bool tags = false;        // add notes that share a tag
  bool mentions = false;    // add notes that mention the note's title without a link
  bool related = false;     // add notes close in meaning
  bool daily = false;       // include daily notes
  int64_t limit = 0;
  std::function<bool(const std::string&)> keep;  // only notes it accepts are shown
};

struct GraphNode {
  std::string rel;
  std::string title;
  std::string kind;  // "whiteboard", "daily" or "note"
  int64_t degree = 0;
  int64_t dist = 0;
  friend bool operator==(const GraphNode&, const GraphNode&) = default;
};
void WriteJson(base::JsonWriter& w, const GraphNode& n);

struct GraphEdge {
  std::string from;
  std::string to;
  std::string kind;
  std::string tag;
  std::string key;
  int64_t count = 0;
  double score = 0;
  friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};
void WriteJson(base::JsonWriter& w, const GraphEdge& e);

// Nodes and edges are always written as arrays, never as null.
struct LocalGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  int64_t more = 0;
};
void WriteJson(base::JsonWriter& w, const LocalGraph& g);

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_LINK_TYPES_H_
