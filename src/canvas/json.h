// The board editor's JSON records: elements, the board header and edit operations.
//
//   base::JsonWriter w;
//   w.Value(elements);                    // [{"id":"a","kind":"rect","z":"i","props":{...}}]
//   TAVRY_ASSIGN_OR_RETURN(Op op, OpFromJson(json));
//
// Written fields: Element "id", "kind", "z", "del" (left out when 0), "props"; Doc "title", "kind"
// and "source" (both left out when empty; extra attributes and definitions stay out of JSON); Op
// "op", then "id", "kind", "z", "props", "at" and "base", each left out when empty.
#ifndef TAVRY_CANVAS_JSON_H_
#define TAVRY_CANVAS_JSON_H_

#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "base/result.h"
#include "canvas/element.h"

namespace tavry::canvas {

void WriteJson(base::JsonWriter& w, const Element& e);
void WriteJson(base::JsonWriter& w, const Doc& d);
void WriteJson(base::JsonWriter& w, const Op& op);

// Readers of one JSON object each. A missing member (or null "props") reads as empty; a member of
// the wrong type is "canvas: <record>: "<key>" is not ...". Property values are taken as they
// stand (an Op's values pass NormalizeProp when it is applied).
base::Result<Element> ElementFromJson(const nlohmann::ordered_json& j);
base::Result<Doc> DocFromJson(const nlohmann::ordered_json& j);
base::Result<Op> OpFromJson(const nlohmann::ordered_json& j);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_JSON_H_
