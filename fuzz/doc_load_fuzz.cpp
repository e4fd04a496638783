// Arbitrary bytes as a saved document: loading gives a document or an error, never a crash; a
// document that loads saves and loads again.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tavry::crdt::Doc;
  auto doc = Doc::Load(tavry::crdt::ByteView(data, size));
  if (!doc.ok()) return 0;
  tavry::crdt::Bytes saved = doc->Save().value();
  auto again = Doc::Load(saved);
  if (!again.ok()) std::abort();
  if (again->Save().value() != saved) std::abort();
  return 0;
}
