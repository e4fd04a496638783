/*
 * Writes answers and reads bodies without throwing on malformed input: an unreadable body comes
 * back as an empty optional.
 */
#include "agentdoor/wire.h"

#include "base/json_depth.h"
#include "base/json_text.h"

namespace tavry::agentdoor {

std::string WireJson(const Json& value) { return base::JsonText(value); }

std::optional<Json> ReadBody(std::string_view body, Rest rest) {
  // Measured on the raw text, so a body nested too deeply is turned away before any value is
  // built.
  if (!base::JsonDepthWithin(body, kMostNesting)) return std::nullopt;
  Json value;
  nlohmann::detail::json_sax_dom_parser<Json> sax(value, false);
  if (!Json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json,
                       rest == Rest::kRefused) ||
      value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace tavry::agentdoor
