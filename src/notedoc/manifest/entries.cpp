/*
 * Retires an entry by stamping each concurrent copy whose latest add time is later than its latest
 * retirement, and leaves the commit to the caller.
 */
#include "notedoc/manifest/entries.h"

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

bool RetireLiveCopies(Doc& doc, std::initializer_list<std::string_view> path,
                      std::string_view at_key, std::string_view removed_key, int64_t at) {
  bool wrote = false;
  for (ObjId entry : MapObjsAt(doc, path)) {
    // Equal times already count as retired.
    if (MaxInt(doc, entry, removed_key) >= MaxInt(doc, entry, at_key)) continue;
    doc.Put(entry, removed_key, crdt::NewInt(at));
    wrote = true;
  }
  return wrote;
}

}  // namespace tavry::notedoc
