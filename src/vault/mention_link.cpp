/*
 * Turns a note path into one line of text, its folders and name joined by a spaced angle mark.
 */
#include "vault/vault.h"

namespace tavry::vault {

std::string MentionLinkTarget(std::string_view rel) {
  // The match is case-sensitive, so "c.MD" keeps its ending.
  if (rel.size() > 2 && rel.ends_with(".md")) rel.remove_suffix(3);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    if (start > 0) out += " \u203a ";
    out +=
        rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace tavry::vault
