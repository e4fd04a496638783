/*
 * Picks the first usable text and builds errors whose text begins with that of the error they
 * wrap.
 */
#include "directory/internal/text.h"

#include <fmt/format.h>

#include "directory/snapshot.h"

namespace tavry::directory::internal {

// The result is a view of one of the given texts, so copy it before that text changes or goes.
std::string_view FirstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!t.empty()) return t;
  }
  return {};
}

base::Error Invalid(std::string_view message) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrInvalidSnapshot.Text(), message),
                               ErrInvalidSnapshot);
}

base::Error TooManyPeople(const base::Error& wrapper) {
  return base::Error::WrapText(fmt::format("{}: more than {} people", wrapper.Text(), kMaxPeople),
                               wrapper);
}

}  // namespace tavry::directory::internal
