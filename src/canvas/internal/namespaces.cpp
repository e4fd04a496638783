/*
 * Filters namespace declarations by the prefixes in use, both when they enter the property map and
 * when they are written out. The map is ordered, so keys starting with "xmlns:" sit together.
 */
#include "canvas/internal/namespaces.h"

#include "canvas/internal/svg_write.h"

namespace tavry::canvas::internal {
namespace {

constexpr std::string_view kDeclaration = "xmlns:";

}  // namespace

bool HasDeclarations(const Props& extra) {
  // This finds the first key not below "xmlns:", so looking at one entry settles the question.
  auto it = extra.lower_bound(kDeclaration);
  return it != extra.end() && it->first.starts_with(kDeclaration);
}

void KeepUsedDeclarations(const std::vector<XmlAttr>& declared, const XmlPrefixes& used,
                          Props& extra) {
  for (const XmlAttr& a : declared) {
    if (!used.Has(a.name.local)) continue;
    std::string name(kDeclaration);
    name += a.name.local;
    extra.insert_or_assign(std::move(name), a.value);
  }
}

void AppendUsedDeclarations(std::string& out, const Props& extra, const XmlPrefixes& used) {
  // The loop can stop at the first key without the prefix.
  for (auto it = extra.lower_bound(kDeclaration);
       it != extra.end() && it->first.starts_with(kDeclaration); ++it) {
    if (used.Has(std::string_view(it->first).substr(kDeclaration.size()))) {
      Attr(out, it->first, it->second);
    }
  }
}

}  // namespace tavry::canvas::internal
