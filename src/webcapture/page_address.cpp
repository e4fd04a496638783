/*
 * Splits a web address into its parts, decodes percent escapes and writes the parts back in one
 * normal form. ParseAddress cuts off the fragment, scheme, query and authority in that order,
 * leaving the path, and keeps path and fragment both decoded and as written. NormalForm uses each
 * pair to keep a spelling that is already valid and to escape afresh one that is not, looking
 * bytes up in a table built at compile time. NormalizeWebsite adds trimming, a default scheme and
 * the check for http and https.
 */
#include "webcapture/page_address.h"

#include <array>
#include <cstdint>

#include "base/hex_digit.h"
#include "base/quote.h"
#include "base/trim_space.h"

namespace tavry::webcapture {
namespace {

// The values are the row numbers of kClasses, so a new part needs a larger table, a longer loop in
// MakeClasses and its own answer in EscapedIn.
enum class Part { kHost, kPath, kFragment };

constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool In(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// Whether the byte is written as a percent escape in that part of an address.
constexpr bool EscapedIn(char c, Part part) {
  if (IsAlpha(c) || IsDigit(c)) return false;
  if (part == Part::kHost) return !In("!$&'()*+,;=:[]<>\"-_.~", c);
  if (In("-_.~", c)) return false;
  // Of these characters a path escapes just "?", which would otherwise start the query when the
  // address is read again; a fragment keeps them all.
  if (In("$&+,/:;=?@", c)) return part == Part::kPath && c == '?';
  return !(part == Part::kFragment && In("!()*", c));
}

// Per byte and part: bit 0 set when it is escaped, bit 1 when it may stand in a valid escaping
// (allowed there, or a percent sign).
constexpr std::array<std::array<uint8_t, 256>, 3> MakeClasses() {
  std::array<std::array<uint8_t, 256>, 3> t{};
  for (int part = 0; part < 3; ++part) {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool escaped = EscapedIn(c, static_cast<Part>(part));
      // Some bytes get both bits: "(" in a path is 3, so "/(x)" stands as written, yet "/a b(x)",
      // escaped afresh because of its space, becomes "/a%20b%28x%29".
      t[part][b] =
          static_cast<uint8_t>((escaped ? 1 : 0) | (!escaped || In("!$&'()*+,;=:@[]%", c) ? 2 : 0));
    }
  }
  return t;
}
constexpr std::array<std::array<uint8_t, 256>, 3> kClasses = MakeClasses();

uint8_t ClassOf(char c, Part part) {
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  return kClasses[static_cast<int>(part)][static_cast<unsigned char>(c)];
}

// Looks at single bytes and accepts a percent sign without its digits, so it relies on Unescape
// having taken the text before.
bool ValidEncoded(std::string_view s, Part part) {
  for (char c : s) {
    if (!(ClassOf(c, part) & 2)) return false;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view s, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t run = 0;  // the start of the bytes that stand as they are
  for (size_t i = 0; i < s.size(); ++i) {
    if (!(ClassOf(s[i], part) & 1)) continue;
    out.append(s.substr(run, i - run));
    const auto b = static_cast<unsigned char>(s[i]);
    const char escape[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(s.substr(run));
}

// Percent escapes decoded; nothing for "%" without two hexadecimal digits, and in a host for an
// escape of an ASCII byte other than "%25".
std::optional<std::string> Unescape(std::string_view s, Part part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the
    // escape is refused with no byte read past the end.
    const int hi = i + 2 < s.size() ? base::HexDigitValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? base::HexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    if (part == Part::kHost && hi < 8 && s.substr(i, 3) != "%25") return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

// Splits off "scheme:"; false for text that starts with ":".
bool TakeScheme(std::string_view& rest, std::string& scheme) {
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (IsAlpha(c)) continue;
    // These cannot begin a scheme, so "1c:d/x" ends the search at once with no scheme and its
    // colon in place, which ParseAddress then refuses.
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

bool HostChar(char c) {
  return IsAlpha(c) || IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 ||
         In("-._~!$&'()*+,;=:[]<>\"%", c);
}

bool ValidPort(std::string_view port) {
  for (char c : port) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// The user information and the host with its port.
bool TakeAuthority(std::string_view authority, Address& out) {
  // The last "@" divides: "a@b@h" gives the user "a@b" and the host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    out.has_user = true;
    out.user.assign(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  // Runs before Unescape, which in a host can add just a percent sign or bytes from 0x80 up, so
  // the decoded host needs no second check.
  for (char c : authority) {
    if (!HostChar(c)) return false;
  }
  std::string_view port;
  // Colons inside brackets belong to the host, so the port is looked for after "]"; without
  // brackets the last colon counts. The port is checked here but stays part of out.host, and an
  // empty one, as in "x:", passes.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return false;
    port = after.empty() ? after : after.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
  }
  std::optional<std::string> host = Unescape(authority, Part::kHost);
  if (!ValidPort(port) || !host) return false;
  out.host = std::move(*host);
  return true;
}

// The part as written when that is a valid escaping of it, else escaped afresh.
void AppendPart(std::string& out, const std::string& raw, const std::string& decoded, Part part) {
  // The raw text decides, so code that changes path or fragment has to change raw_path or
  // raw_fragment with it.
  if (ValidEncoded(raw, part)) {
    out += raw;
  } else {
    AppendEscaped(out, decoded, part);
  }
}

}  // namespace

std::optional<Address> ParseAddress(std::string_view text) {
  // Covers the whole text because the query is copied later with no check of its own.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  Address out;
  std::string_view rest = text;
  // The fragment goes first, since a "?" after "#" belongs to it: "/p#a?b" has no query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::optional<std::string> fragment = Unescape(rest.substr(hash + 1), Part::kFragment);
    if (!fragment) return std::nullopt;
    out.fragment = std::move(*fragment);
    out.raw_fragment.assign(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (!TakeScheme(rest, out.scheme)) return std::nullopt;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    out.has_query = true;
    out.query.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest.front() != '/') {
    if (!out.scheme.empty()) {
      out.opaque.assign(rest);
      return out;
    }
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  } else if (rest.substr(0, 2) == "//" && (!out.scheme.empty() || rest.substr(0, 3) != "///")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (!TakeAuthority(rest.substr(0, slash), out)) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  std::optional<std::string> path = Unescape(rest, Part::kPath);
  if (!path) return std::nullopt;
  out.path = std::move(*path);
  out.raw_path.assign(rest);
  return out;
}

std::string NormalForm(const Address& a) {
  std::string out;
  out.reserve(a.scheme.size() + a.opaque.size() + a.user.size() + a.host.size() +
              a.raw_path.size() + a.query.size() + a.raw_fragment.size() + 8);
  if (!a.scheme.empty()) (out += a.scheme) += ':';
  if (!a.opaque.empty()) {
    out += a.opaque;
  } else {
    if (!a.scheme.empty() || !a.host.empty() || a.has_user) {
      if (!a.host.empty() || !a.path.empty() || a.has_user) out += "//";
      if (a.has_user) (out += a.user) += '@';
      AppendEscaped(out, a.host, Part::kHost);
    }
    if (!a.path.empty() && a.path.front() != '/' && !a.host.empty()) out += '/';
    AppendPart(out, a.raw_path, a.path, Part::kPath);
  }
  if (a.has_query) (out += '?') += a.query;
  // An empty fragment loses its "#", while has_query keeps a bare "?".
  if (!a.fragment.empty()) {
    out += '#';
    AppendPart(out, a.raw_fragment, a.fragment, Part::kFragment);
  }
  return out;
}

base::Result<std::string> NormalizeWebsite(std::string_view address) {
  const std::string_view text = base::TrimSpace(address);
  if (text.empty()) return base::Error::New("no address");
  std::optional<Address> a = text.find("://") == std::string_view::npos
                                 ? ParseAddress("https://" + std::string(text))
                                 : ParseAddress(text);
  if (!a || a->host.empty()) {
    return base::Error::New(base::Quote(address) + " is not a web address");
  }
  if (a->scheme != "http" && a->scheme != "https") {
    return base::Error::New(a->scheme + " is not a scheme Tavry can capture");
  }
  return NormalForm(*a);
}

}  // namespace tavry::webcapture
