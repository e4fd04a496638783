/*
 * Supplies the words that the sentences about access are put together from; it keeps no state.
 */
#include "sharing/access_sentences.h"

#include <fmt/format.h>

#include "notedoc/manifest/values.h"

namespace tavry::sharing {

std::string_view CanPhrase(std::string_view role) {
  // Compared by rank and not by name, so the roles above "admin" get the same phrase as "admin".
  if (notedoc::Rank(role) >= 4) return "can read, edit and manage";
  if (role == "commenter") return "can read and comment";
  if (role == "reader") return "can read";
  return "can read and edit";
}

std::string_view PlaceWord(bool folder) { return folder ? "this folder" : "this note"; }

std::string GroupLabel(const std::string& name, size_t people) {
  if (people == 1) return fmt::format("{} (1 person)", name);
  return fmt::format("{} ({} people)", name, people);
}

}  // namespace tavry::sharing
