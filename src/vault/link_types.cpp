/*
 * Each overload writes one record as a JSON object through a single JsonWriter chain, with the
 * keys in the order of the calls. Field writes its key whatever the value, while FieldUnlessEmpty
 * drops the key when the value is empty, so the choice between them decides which keys a reader
 * can count on. Nested records, such as the nodes of a graph, are passed to the same calls as
 * plain values.
 */
#include "vault/link_types.h"

namespace tavry::vault {

// The offsets are written even at 0, since 0 is a real position; of the three names, those left
// empty are dropped.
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

void WriteJson(base::JsonWriter& w, const UnlinkedMention& m) {
  w.BeginObject()
      .Field("snippet", m.snippet)
      .Field("ordinal", m.ordinal)
      .Field("line", m.line)
      .Field("runeStart", m.rune_start)
      .Field("runeEnd", m.rune_end)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const UnlinkedSource& s) {
  w.BeginObject()
      .Field("relPath", s.rel_path)
      .Field("name", s.name)
      .Field("mentions", s.mentions)
      .FieldUnlessEmpty("more", s.more)
      .EndObject();
}

// A passage at the very start of a note has no "runeStart" key: offsets 0 and 7 give only
// "runeEnd": 7, so a reader must take a missing offset as 0.
void WriteJson(base::JsonWriter& w, const RelatedNote& r) {
  w.BeginObject()
      .Field("relPath", r.rel_path)
      .Field("title", r.title)
      .FieldUnlessEmpty("snippet", r.snippet)
      .FieldUnlessEmpty("runeStart", r.rune_start)
      .FieldUnlessEmpty("runeEnd", r.rune_end)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const Possible& p) {
  w.BeginObject()
      .Field("rel", p.rel)
      .Field("title", p.title)
      .Field("kind", p.kind)
      .FieldUnlessEmpty("count", p.count)
      .FieldUnlessEmpty("mention", p.mention)
      .FieldUnlessEmpty("snippet", p.snippet)
      .FieldUnlessEmpty("runeStart", p.rune_start)
      .FieldUnlessEmpty("runeEnd", p.rune_end)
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

// Here "more" is written even at 0, unlike in UnlinkedSource.
void WriteJson(base::JsonWriter& w, const LocalGraph& g) {
  w.BeginObject().Field("nodes", g.nodes).Field("edges", g.edges).Field("more", g.more).EndObject();
}

}  // namespace tavry::vault
