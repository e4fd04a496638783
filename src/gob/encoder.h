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

#include <memory>
#include <string>

#include "base/result.h"
#include "gob/type.h"

namespace tavry::gob {

// `type` must be a struct. Fails with "gob: ..." when `value` does not fit `type` (a field or
// array element count, a byte array's length, an integer too wide for its field).
base::Result<std::string> Encode(const Type& type, const Value& value);

class BodyEncoder;

// The records of one stream in order, as one Go encoder sends them: each type is described in the
// first record that uses it and named by its id afterwards. A record that fails to encode sends
// nothing and leaves the stream as it was.
//
// Thread safety: one record at a time.
class StreamEncoder {
 public:
  StreamEncoder();
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // The bytes of the next record: its new descriptions, then its value. `type` must be a struct.
  base::Result<std::string> Encode(const Type& type, const Value& value);

 private:
  std::unique_ptr<BodyEncoder> body_;
};

}  // namespace tavry::gob

#endif  // TAVRY_GOB_ENCODER_H_
