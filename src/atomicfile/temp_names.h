// The names the atomic writes give their temporary files, told from names a user may give a file:
// "." + the target's name + ".tmp" + the number drawn for the file, as decimal digits.
//
//   atomicfile::TempTarget(".Plan.md.tmp3141")   // "Plan.md"
//
// Thread safety: pure functions.
#ifndef TAVRY_ATOMICFILE_TEMP_NAMES_H_
#define TAVRY_ATOMICFILE_TEMP_NAMES_H_

#include <string_view>

namespace tavry::atomicfile {

// The target's name when `name` is exactly one these writes give their temporary files: the
// number drawn is 0 to 4294967295, written without a leading zero. Empty for any other name.
// Stricter than IsTempName, for folders the user's own files share.
std::string_view TempTarget(std::string_view name);

}  // namespace tavry::atomicfile

#endif  // TAVRY_ATOMICFILE_TEMP_NAMES_H_
