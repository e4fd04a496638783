// Arbitrary bytes as a saved document: loading gives a document or an error, never a crash; a
// document that loads saves and loads again.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "crdt/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::crdt::Doc;
  auto doc = Doc::Load(tavry::crdt::ByteView(data, size));
  if (!doc.ok()) return 0;
  auto first = doc->Save();
  // A history that did not decode is kept as it came, which re-sorting the actors prevents.
  if (!first.ok()) {
    if (!tavry::base::Is(first.error(), tavry::crdt::ErrDamagedHistory)) std::abort();
    return 0;
  }
  tavry::crdt::Bytes saved = *first;
  auto again = Doc::Load(saved);
  if (!again.ok()) std::abort();
  if (again->Save().value() != saved) std::abort();
  return 0;
}
