/*
 * Writes a heading or a block id as one JSON object with its fields in a fixed order, each
 * position as the bare number held in its RuneOffset.
 */
#include "base/json_writer.h"
#include "wikilink/heading.h"

namespace tavry::wikilink {

void WriteJson(base::JsonWriter& w, const Heading& h) {
  w.BeginObject()
      .Field("level", h.level)
      .Field("text", h.text)
      .Field("start", h.start.value)
      .Field("end", h.end.value)
      .Field("lineStart", h.line_start.value)
      .Field("sectionEnd", h.section_end.value)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const Block& b) {
  w.BeginObject()
      .Field("id", b.id)
      .Field("start", b.start.value)
      .Field("end", b.end.value)
      .Field("marker", b.marker.value)
      .EndObject();
}

}  // namespace tavry::wikilink
