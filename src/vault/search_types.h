// The records the search box and the folder tree hand to the front end, with their JSON forms.
#ifndef TAVRY_VAULT_SEARCH_TYPES_H_
#define TAVRY_VAULT_SEARCH_TYPES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/json_writer.h"

namespace tavry::vault {

// One search result: a note or a folder.
struct SearchResult {
  std::string name;  // the note's title, else its note name; a folder's last element
  std::string rel_path;
  bool is_dir = false;
  std::string snippet;     // one line of plain text near the match, or ""
  bool related = false;    // found only by the semantic search
  std::string anchor;      // the matched text as it stands in the note
  int64_t rune_start = 0;  // related results: the passage, in runes of the indexable text
  int64_t rune_end = 0;
  bool in_image = false;  // the match lies in text recognised from the note's images
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};
void WriteJson(base::JsonWriter& w, const SearchResult& r);

// One folder or note of the folder tree.
struct Node {
  std::string name;
  std::string rel_path;
  bool is_dir = false;
  std::string id;  // the note list's id; "" for folders and in a tree read from disk
  std::vector<Node> children;
  friend bool operator==(const Node&, const Node&) = default;
};
void WriteJson(base::JsonWriter& w, const Node& n);
// A whole tree, shared: never changed once made.
using NodeTree = std::shared_ptr<const std::vector<Node>>;

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_SEARCH_TYPES_H_
