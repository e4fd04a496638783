/*
 * Carries an edit from the text it was made on to the current text, as patches over code points,
 * so that no multi-byte character is split.
 */
#include "notedoc/board_merge.h"

#include <vector>

#include "textdiff/diff.h"
#include "textdiff/patch.h"

namespace tavry::notedoc {

std::string MergeOnto(std::string_view current, std::string_view base, std::string_view value) {
  if (base.empty() || base == current) return std::string(value);
  std::vector<textdiff::Patch> patches =
      textdiff::PatchMake(textdiff::ToCodePoints(base), textdiff::ToCodePoints(value));
  return textdiff::ToUTF8(textdiff::PatchApply(patches, textdiff::ToCodePoints(current)).text);
}

}  // namespace tavry::notedoc
