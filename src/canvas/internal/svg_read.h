// The steps of the board reader that the prose reader shares.
#ifndef TAVRY_CANVAS_INTERNAL_SVG_READ_H_
#define TAVRY_CANVAS_INTERNAL_SVG_READ_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "canvas/element.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas::internal {

// One element read whole: its name, its attributes in document order and its inner XML exactly
// as it stood. The views point into the text that was read.
struct RawNode {
  XmlName name;
  std::vector<XmlAttr> attrs;
  std::string_view inner;

  // The value of the last attribute with this local name; "" when there is none.
  std::string_view Attr(std::string_view local) const;
};

// The elements directly inside `inner`, in order; the XML reader's error when it does not read.
base::Result<std::vector<RawNode>> ChildNodes(std::string_view inner);

// The character data directly inside the element whose start tag `r` just read, up to and
// including its end tag.
base::Result<std::string> DirectText(XmlReader& r);

// The text of a text element or label: its character data, a new line at each "tspan" after the
// first that has a "y" attribute. Reading stops at an XML error, keeping what came before.
std::string TextContent(std::string_view inner);

// The leading number of the trimmed value; 0 when there is none.
double NumAttr(std::string_view value);

// The angle of the first "rotate(" of a transform; nullopt when there is none or it does not read.
std::optional<double> RotationOf(std::string_view transform);

// Sets the geometry properties of an element of `kind` from the node's attributes (and, for
// "text", its inner XML), then "rot", "st" and "fl".
void ReadGeometry(const RawNode& node, std::string_view kind, Element& e);

// Sets "fill", "stroke", "sw", "o" and "blend" from the node's attributes; true when a blend was
// read from "style".
bool ReadPaint(const RawNode& node, Element& e);

// A signed decimal integer; 0 when the text is not one.
int64_t ParseDel(std::string_view text);

// The node written back as XML: its local name, its attributes under their names as they came
// ("xml:space" stays "xml:space") and its inner XML when that is not blank.
std::string Reserialize(const RawNode& node);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_SVG_READ_H_
