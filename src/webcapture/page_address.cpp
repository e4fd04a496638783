#include "webcapture/page_address.h"

#include "base/hex_digit.h"

namespace tavry::webcapture {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits off "scheme:"; false for text that starts with ":".
bool TakeScheme(std::string_view& rest, std::string& scheme) {
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsAlpha(c)) continue;
    if ((IsDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return false;
      scheme.assign(rest.substr(0, i));
      for (char& ch : scheme) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
      rest.remove_prefix(i + 1);
    }
    return true;
  }
  return true;
}

// Percent escapes decoded; nothing for "%" without two hexadecimal digits.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int hi = i + 2 < s.size() ? base::HexDigitValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? base::HexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

bool HostChar(char c) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:[]<>\"%";
  return IsAlpha(c) || IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 ||
         kAllowed.find(c) != std::string_view::npos;
}

bool ValidPort(std::string_view port) {
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The host with its port, userinfo dropped.
std::optional<std::string> HostOf(std::string_view authority) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  for (char c : authority) {
    if (!HostChar(c)) return std::nullopt;
  }
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
  }
  if (!ValidPort(port) || !Unescape(authority)) return std::nullopt;
  return std::string(authority);
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string_view rest = text.substr(0, text.find('#'));
  Address out;
  if (!TakeScheme(rest, out.scheme)) return std::nullopt;
  rest = rest.substr(0, rest.find('?'));
  if (rest.empty() || rest.front() != '/') {
    if (!out.scheme.empty()) return out;  // opaque
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  } else if (rest.substr(0, 2) == "//" && (!out.scheme.empty() || rest.substr(0, 3) != "///")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::optional<std::string> host = HostOf(rest.substr(0, slash));
    if (!host) return std::nullopt;
    out.host = std::move(*host);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::optional<std::string> path = Unescape(rest);
  if (!path) return std::nullopt;
  out.path = std::move(*path);
  return out;
}

}  // namespace tavry::webcapture
