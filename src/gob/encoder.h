// Encoding one record as a self-contained body: the descriptions of its record type and of every
// type inside it, then its value, each as a length-prefixed message.
//
// Type ids count from 65 in the order in which a fresh Go process would first meet the types
// (a struct before its fields' types, an array, slice or map after its elements), and the
// descriptions go out in the order Go sends them (a type before the types inside it), so that the
// bytes equal those of a Go peer encoding the same record with a fresh encoder. Zero values of
// basic, slice and map fields are left out; arrays and structs are always sent.
//
// Thread safety: stateless.
#ifndef TAVRY_GOB_ENCODER_H_
#define TAVRY_GOB_ENCODER_H_

#include <string>

#include "base/result.h"
#include "gob/type.h"

namespace tavry::gob {

// `type` must be a struct. Fails with "gob: ..." when `value` does not fit `type` (a field or
// array element count, a byte array's length, an integer too wide for its field).
base::Result<std::string> Encode(const Type& type, const Value& value);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_ENCODER_H_
