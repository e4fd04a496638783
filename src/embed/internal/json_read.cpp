/*
 * Turns parse failures and unsuitable numbers from nlohmann::json into base::Result errors.
 */
#include "embed/internal/json_read.h"

#include <limits>
#include <string>

namespace tavry::embed::internal {

base::Result<nlohmann::json> ReadJson(std::istream& in) {
  nlohmann::json j;
  try {
    in >> j;
  } catch (const nlohmann::json::exception& e) {
    return base::Error::New(std::string("json: ") + e.what());
  }
  return j;
}

base::Result<int64_t> IntIn(const nlohmann::json& v, int64_t lo, int64_t hi,
                            std::string_view what) {
  if (v.is_number_integer()) {
    // An unsigned value past the int64_t maximum would turn negative in get<int64_t>. 2^63 is
    // therefore caught first and refused, even when `hi` is that maximum.
    bool too_big = v.is_number_unsigned() &&
                   v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    int64_t n = too_big ? std::numeric_limits<int64_t>::max() : v.get<int64_t>();
    if (!too_big && n >= lo && n <= hi) return n;
  }
  return base::Error::New("json: cannot read " + std::string(what) + " as an integer in range");
}

}  // namespace tavry::embed::internal
