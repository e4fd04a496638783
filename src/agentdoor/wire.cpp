#include "agentdoor/wire.h"

#include "base/json_depth.h"

namespace tavry::agentdoor {

std::string WireJson(const Json& value) {
  std::string plain = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(plain.size());
  // The structural characters of JSON include none of these, so each one met is inside a text.
  for (size_t i = 0; i < plain.size(); ++i) {
    char c = plain[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < plain.size() && plain[i + 1] == '\x80' &&
               (plain[i + 2] == '\xa8' || plain[i + 2] == '\xa9')) {
      out += plain[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<Json> ReadBody(std::string_view body, Rest rest) {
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
