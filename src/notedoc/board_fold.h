// Reading a board out of the canvas map, copy by copy; shared by the full read and the writers,
// which read only the elements their operations name.
#ifndef TAVRY_NOTEDOC_BOARD_FOLD_H_
#define TAVRY_NOTEDOC_BOARD_FOLD_H_

#include <optional>
#include <string_view>
#include <vector>

#include "canvas/element.h"
#include "notedoc/containers.h"

namespace tavry::notedoc::internal {

// The keys of an element map that hold its own fields, never props: a prop of one of these names
// would overwrite the field, so none is written or read as a prop.
inline bool IsOwnField(std::string_view key) {
  return key == "k" || key == "z" || key == "del" || key == "res";
}

// Every copy of "canvas" (winner first) and every copy of "els" inside them, in reading order.
struct CanvasCopies {
  std::vector<ObjId> canvases;
  std::vector<ObjId> els;
};
CanvasCopies CopiesOf(const Reader& r);

// Title, kind and source, each from the first copy that holds it not empty.
canvas::Doc HeaderOf(const Reader& r, const std::vector<ObjId>& canvases);

// The element `id` folded over all its copies in `els` (the first copy met keeps its values, gaps
// are filled from later ones), deleted when its largest "del" is above 0 and above its largest
// "res"; nullopt when no copy holds it.
std::optional<canvas::Element> FoldElement(const Reader& r, const std::vector<ObjId>& els,
                                           std::string_view id);

}  // namespace tavry::notedoc::internal

#endif  // TAVRY_NOTEDOC_BOARD_FOLD_H_
