#include "appshell/json_text.h"

#include <string_view>

#include "base/utf8.h"

namespace tavry::appshell {
namespace {

std::string LibraryText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void AppendEscape(std::string& out, unsigned char c) {
  static constexpr std::string_view kNamed = "\"\\\b\f\n\r\t";
  static constexpr std::string_view kLetters = "\"\\bfnrt";
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  if (size_t named = kNamed.find(static_cast<char>(c)); named != std::string_view::npos) {
    out += kLetters[named];
    return;
  }
  out += "u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void AppendString(std::string& out, const std::string& s) {
  // The library's writer replaces what is not UTF-8; such text is rare and left to it.
  if (!base::ValidUTF8(s)) {
    out += LibraryText(Json(s));
    return;
  }
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s, run, i - run);
    AppendEscape(out, c);
    run = i + 1;
  }
  out.append(s, run, std::string::npos);
  out += '"';
}

void Append(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        Append(out, item);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        Append(out, item);
      }
      out += ']';
      return;
    }
    default:
      out += LibraryText(value);
  }
}

}  // namespace

std::string JsonText(const Json& value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace tavry::appshell
