// The file name a note stores: the last element of its vault path.
#ifndef TAVRY_NOTEDOC_FILE_NAME_H_
#define TAVRY_NOTEDOC_FILE_NAME_H_

#include <string_view>

namespace tavry::notedoc::internal {

// The text after the last "/"; the whole path when it has none ("" for a path ending in "/").
inline std::string_view FileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace tavry::notedoc::internal

#endif  // TAVRY_NOTEDOC_FILE_NAME_H_
