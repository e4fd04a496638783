/*
 * Turns search results and folder-tree nodes into JSON objects, leaving optional keys out when
 * they hold nothing and nesting a folder's children.
 */
#include "vault/search_types.h"

namespace tavry::vault {

void WriteJson(base::JsonWriter& w, const SearchResult& r) {
  w.BeginObject();
  w.Field("name", r.name).Field("relPath", r.rel_path).Field("isDir", r.is_dir);
  w.FieldUnlessEmpty("snippet", r.snippet).FieldUnlessEmpty("related", r.related);
  // Zero counts as empty: a passage of runes 0 to 4 carries only "runeEnd".
  w.FieldUnlessEmpty("anchor", r.anchor).FieldUnlessEmpty("runeStart", r.rune_start);
  w.FieldUnlessEmpty("runeEnd", r.rune_end).FieldUnlessEmpty("inImage", r.in_image);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const Node& n) {
  w.BeginObject();
  w.Field("name", n.name).Field("relPath", n.rel_path).Field("isDir", n.is_dir);
  w.FieldUnlessEmpty("id", n.id);
  if (!n.children.empty()) w.Field("children", n.children);
  w.EndObject();
}

}  // namespace tavry::vault
