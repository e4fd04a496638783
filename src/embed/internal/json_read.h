// Reading one JSON value from an untrusted stream without letting the library's exceptions out.
#ifndef TAVRY_EMBED_INTERNAL_JSON_READ_H_
#define TAVRY_EMBED_INTERNAL_JSON_READ_H_

#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.h"

namespace tavry::embed::internal {

// The first JSON value of `in` (what follows it is not read), or the parser's error as
// "json: <what>".
base::Result<nlohmann::json> ReadJson(std::istream& in);

// A JSON integer within [lo, hi], else a "json: " error naming `what`.
base::Result<int64_t> IntIn(const nlohmann::json& v, int64_t lo, int64_t hi, std::string_view what);

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_JSON_READ_H_
