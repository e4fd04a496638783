// The SVG form of a prose box, which the board reader and writer hand every prose box to.
#ifndef TAVRY_CANVAS_INTERNAL_PROSE_SVG_H_
#define TAVRY_CANVAS_INTERNAL_PROSE_SVG_H_

#include <optional>
#include <string>
#include <vector>

#include "canvas/element.h"
#include "canvas/internal/svg_read.h"
#include "canvas/prose_deco.h"

namespace tavry::canvas::internal {

// The decorations' SVG elements, or "".
std::string MarshalProseDecos(const Element& e);

// The decorations of the group's decoration elements; elements that do not read are passed over.
std::vector<ProseDeco> ReadProseDecos(const std::vector<const RawNode*>& nodes, double left,
                                      double top);

// The box's group: its frame, its decorations and its text element, with no white space between.
std::string MarshalProse(const Element& e);

// The prose box a group stands for; nullopt when the group is not one (another kind, children that
// do not read, no frame).
std::optional<Element> ParseProse(const RawNode& group);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_PROSE_SVG_H_
