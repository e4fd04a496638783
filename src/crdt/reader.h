// Reader: the reads that a document and a view of it at past heads share, so that code written
// against a live document can read a past state unchanged.
//
//   std::string Body(const Reader& r, ObjId body) { return r.Text(body).value(); }
//   Body(doc, body);                  // now
//   Body(doc.View(old_heads), body);  // as it stood at old_heads
#ifndef TAVRY_CRDT_READER_H_
#define TAVRY_CRDT_READER_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc_types.h"

namespace tavry::crdt {

// Thread safety: none; reads may fill a document's caches, so the owner serialises them with
// every other use of the document.
class Reader {
 public:
  virtual ~Reader() = default;

  // The winning value at a map key or a sequence index, with the id of the op holding it.
  // Error: ErrNotFound itself (unwrapped) when there is none.
  virtual base::Result<ValueWithId> Get(ObjId obj, const Prop& prop) const = 0;
  // Every value at a map key, ascending by op id; empty for a sequence index.
  virtual std::vector<ValueWithId> GetAll(ObjId obj, const Prop& prop) const = 0;
  // The keys holding a value, ascending bytewise; empty for an unknown object.
  virtual std::vector<std::string> Keys(ObjId obj) const = 0;
  // The text of a text object. Errors: "getting object type: ..." for an unknown object,
  // "type mismatch: expected text, got <type>" (ErrTypeMismatch) for another type.
  virtual base::Result<std::string> Text(ObjId obj) const = 0;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_READER_H_
