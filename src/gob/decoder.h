// Decoding one self-contained body: the type descriptions it carries, then one value, into a
// record of ours. Fields are matched by name; fields the body lacks keep their zero value and
// fields our record lacks are skipped, whatever their type.
//
// Nothing in the body is trusted: every count is checked against the bytes left before anything
// is sized by it, a body defines at most 256 types, values nest at most 32 deep, and each message
// and the body itself must be used up exactly. Every failure is an error beginning "gob: ".
//
// Thread safety: stateless.
#ifndef TAVRY_GOB_DECODER_H_
#define TAVRY_GOB_DECODER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "gob/type.h"

namespace tavry::gob {

inline constexpr size_t kMaxTypeDefinitions = 256;
inline constexpr int kMaxNesting = 32;

// `type` must be a struct.
base::Result<Value> Decode(std::string_view body, const Type& type);

class BodyDecoder;

// The messages of one stream in order, as one Go decoder reads them: the types described in
// earlier messages stay known (at most kMaxTypeDefinitions for the whole stream). After a failure
// the stream is broken.
//
// Thread safety: one message at a time.
class StreamDecoder {
 public:
  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // One message without its length prefix: a type description, which gives nothing, or a value of
  // `type` (a struct).
  base::Result<std::optional<Value>> Take(std::string_view message, const Type& type);

 private:
  std::unique_ptr<BodyDecoder> body_;
};

}  // namespace tavry::gob

#endif  // TAVRY_GOB_DECODER_H_
