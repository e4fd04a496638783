// The pieces of the board writer that the prose writer shares.
#ifndef TAVRY_CANVAS_INTERNAL_SVG_WRITE_H_
#define TAVRY_CANVAS_INTERNAL_SVG_WRITE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/element.h"
#include "canvas/xml_reader.h"
#include "theme/colour.h"

namespace tavry::canvas::internal {

using AttrList = std::vector<std::pair<std::string_view, std::string>>;

// Appends " name=\"value\"" in attribute form; nothing for an empty value.
void Attr(std::string& out, std::string_view name, std::string_view value);

// Appends an attribute in the form of a prose box's typed text: tab, line feed and carriage
// return as "&#9;", "&#10;", "&#13;", the double quote as "&quot;"; nothing for an empty value.
void ProseAttr(std::string& out, std::string_view name, std::string_view value);

// Appends `value` in attribute form (without quotes): "&", "<", ">" as entities, the double
// quote as "&#34;", tab, line feed and carriage return as "&#x9;", "&#xA;", "&#xD;", anything
// that is not an XML character or not valid UTF-8 as U+FFFD.
void AppendAttrValue(std::string& out, std::string_view value);

// Appends `text` in text form: the attribute form with the apostrophe as "&#39;" too.
void AppendEscaped(std::string& out, std::string_view text);

// The tag and geometry attributes of the element's kind.
std::pair<std::string_view, AttrList> SvgShape(const Element& e);

// The paint attributes of the element.
AttrList PaintAttrs(const Element& e);

// The element's transform list; "" when there is nothing to transform.
std::string TransformOf(const Element& e);

// "#" and six lower-case hexadecimal digits.
std::string HexColour(const theme::Rgb& c);

// Appends every attribute of the list through Attr.
void AppendAttrs(std::string& out, const AttrList& attrs);

// Appends the element's tags and a line feed, as a board file holds it. Kept XML that does not
// read is left out whole, so that the file always reads back. The prefixes of the names written go
// into `used`, when given.
void MarshalElement(std::string& out, const Element& e, XmlPrefixes* used);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_SVG_WRITE_H_
