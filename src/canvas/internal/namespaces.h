// The namespace declarations of a board file's root. They ride in Doc::extra under their own
// names ("xmlns:xlink"), so that every form that keeps the header keeps them, and are written
// back only while the file uses their prefixes: kept XML written with its prefixes as it came
// needs them to be namespace-well-formed, and a declaration nothing uses is left out.
#ifndef TAVRY_CANVAS_INTERNAL_NAMESPACES_H_
#define TAVRY_CANVAS_INTERNAL_NAMESPACES_H_

#include <string>
#include <string_view>
#include <vector>

#include "canvas/element.h"
#include "canvas/xml_reader.h"

namespace tavry::canvas::internal {

// True when `extra` holds any declaration.
bool HasDeclarations(const Props& extra);

// The declarations of `declared` (root attributes, in document order) whose prefixes `used`
// holds, into `extra` under their own names; a later declaration of a prefix wins.
void KeepUsedDeclarations(const std::vector<XmlAttr>& declared, const XmlPrefixes& used,
                          Props& extra);

// Appends, in attribute form, the declarations of `extra` whose prefixes `used` holds; since
// `used` holds only prefixes of names read or written, nothing else is ever declared.
void AppendUsedDeclarations(std::string& out, const Props& extra, const XmlPrefixes& used);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_NAMESPACES_H_
