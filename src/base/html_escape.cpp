/*
 * Appends a character reference for each of five markup characters and copies other bytes; input
 * is scanned once, so an added '&' is not escaped again.
 */
#include "base/html_escape.h"

namespace tavry::base {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // Only a lower bound, since references are longer than their characters.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tavry::base
