#include "vault/link_types.h"

namespace tavry::vault {

void WriteJson(base::JsonWriter& w, const LinkPlace& p) {
  w.BeginObject()
      .Field("kind", p.kind)
      .Field("start", p.start)
      .Field("end", p.end)
      .Field("sectionEnd", p.section_end)
      .FieldUnlessEmpty("heading", p.heading)
      .FieldUnlessEmpty("element", p.element)
      .FieldUnlessEmpty("block", p.block)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const BacklinkSource& s) {
  w.BeginObject()
      .Field("relPath", s.rel_path)
      .Field("name", s.name)
      .Field("snippets", s.snippets)
      .FieldUnlessEmpty("pages", s.pages)
      .FieldUnlessEmpty("dangling", s.dangling)
      .FieldUnlessEmpty("embeds", s.embeds)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const GraphNode& n) {
  w.BeginObject()
      .Field("rel", n.rel)
      .Field("title", n.title)
      .Field("kind", n.kind)
      .Field("degree", n.degree)
      .Field("dist", n.dist)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const GraphEdge& e) {
  w.BeginObject()
      .Field("from", e.from)
      .Field("to", e.to)
      .Field("kind", e.kind)
      .FieldUnlessEmpty("tag", e.tag)
      .FieldUnlessEmpty("key", e.key)
      .FieldUnlessEmpty("count", e.count)
      .FieldUnlessEmpty("score", e.score)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const LocalGraph& g) {
  w.BeginObject().Field("nodes", g.nodes).Field("edges", g.edges).Field("more", g.more).EndObject();
}

}  // namespace tavry::vault
