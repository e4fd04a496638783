// A document's whole visible state as one string, for tests comparing documents.
#ifndef TAVRY_CRDT_DUMP_TEST_UTIL_H_
#define TAVRY_CRDT_DUMP_TEST_UTIL_H_

#include <string>

#include "crdt/doc.h"

namespace tavry::crdt {

// Everything a reader sees, conflicts included, with ids in their exported form.
std::string Dump(const Doc& doc, ObjId obj = kRootObjId);

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DUMP_TEST_UTIL_H_
