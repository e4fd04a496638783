/*
 * Builds the text of a pairing link and reads it, or a code typed by hand, back into a PairLink.
 * Writing splits the node into host and port where it can, leaves out default ports and escapes
 * each value; reading undoes the escapes before it judges a value. Reading is strict: a part that
 * does not decode, or a port or node that fails its check, refuses the whole link instead of being
 * dropped. No state is kept between calls.
 */
#include "tavry/host/identity/pair_link.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <vector>

#include "base/trim_space.h"
#include "wsconn/node_address.h"

namespace tavry {
namespace {

constexpr std::string_view kPrefix = "tavry://pair/";
constexpr int kDefaultTCP = 9443;

// The flag tells whether the current group has a character yet, so a leading, doubled or trailing
// hyphen and empty text are refused: "AB12-XY" passes, "AB12--XY" and "AB12-" do not.
bool IsCode(std::string_view s) {
  bool group = false;
  for (char c : s) {
    if (c == '-') {
      if (!group) return false;
      group = false;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      group = true;
    } else {
      return false;
    }
  }
  return group;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A code as the node and the host wrote it: capitals, and in the slot (up to the first "-") the
// letters a person types for the digits that look like them (O for 0, I and L for 1) read as those
// digits, since no slot holds them. The secret after it holds L and no 0 or 1, so it is only
// upper-cased.
std::string CodeText(std::string_view s) {
  std::string out = Upper(s);
  // With no hyphen find gives npos, which the minimum turns into the full length, so the whole
  // text is read as slot. "ol1-ol" becomes "011-OL".
  const size_t slot_end = std::min(out.find('-'), out.size());
  for (size_t i = 0; i < slot_end; ++i) {
    char& c = out[i];
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
  }
  return out;
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      // Must come before from_chars, whose range ends two bytes past the "%": a text ending in "%"
      // or "%4" would be read beyond its end.
      if (s.size() - i < 3) return std::nullopt;
      int v = 0;
      auto [end, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
      // The end check catches a half-read pair: in "%4g" from_chars succeeds on the 4 and stops at
      // the g.
      if (ec != std::errc() || end != s.data() + i + 3) return std::nullopt;
      out += static_cast<char>(v);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The first value of each key; nothing for a query that does not decode.
std::optional<std::map<std::string, std::string>> ParseQuery(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    auto key = Unescape(part.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? "" : part.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    // emplace leaves a key that is already there alone, which makes the first value win.
    out.emplace(*key, *value);
  }
  return out;
}

std::optional<int> Port(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at a non-digit without failing, so the end check refuses "9443x"; the range
  // refuses "99999", and ec a number too big for int.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Host and port of a bare address ("host", "host:port", "[v6]:port"); nothing for another form.
std::optional<std::pair<std::string, int>> HostPort(std::string_view addr) {
  if (addr.empty() || addr.find("://") != std::string_view::npos) return std::nullopt;
  if (addr.front() == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:9000" close is 4, so the host is "::1" without brackets and the port text starts
    // at 6.
    std::string host(addr.substr(1, close - 1));
    if (close + 1 == addr.size()) return std::make_pair(host, kDefaultTCP);
    if (addr[close + 1] != ':') return std::nullopt;
    auto port = Port(addr.substr(close + 2));
    if (!port) return std::nullopt;
    return std::make_pair(host, *port);
  }
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::make_pair(std::string(addr), kDefaultTCP);
  // With several colons and no brackets, the last group of an IPv6 address cannot be told from a
  // port, so nothing is split.
  if (addr.find(':') != colon) return std::nullopt;
  auto port = Port(addr.substr(colon + 1));
  if (!port) return std::nullopt;
  return std::make_pair(std::string(addr.substr(0, colon)), *port);
}

}  // namespace

std::string PairLinkText(const PairLink& link) {
  std::vector<std::pair<std::string, std::string>> params;
  if (!link.node.empty()) {
    std::string_view node = link.node;
    if (node.rfind("tls://", 0) == 0) node.remove_prefix(6);
    if (auto hp = HostPort(node)) {
      params.emplace_back("node", hp->first);
      if (hp->second != kDefaultTCP) params.emplace_back("tcp", std::to_string(hp->second));
    } else {
      // A form HostPort does not split, such as one with another scheme, goes out trimmed but
      // otherwise as given, with no tcp value.
      params.emplace_back("node", std::string(base::TrimSpace(link.node)));
    }
  }
  if (link.ws_port > 0 && link.ws_port != 443)
    params.emplace_back("ws", std::to_string(link.ws_port));
  if (std::string_view name = base::TrimSpace(link.name); !name.empty()) {
    params.emplace_back("name", std::string(name));
  }
  std::string out = std::string(kPrefix) + Upper(link.code);
  for (size_t i = 0; i < params.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += params[i].first + "=" + Escape(params[i].second);
  }
  return out;
}

std::optional<PairLink> ParsePairLink(std::string_view text) {
  text = base::TrimSpace(text);
  if (IsCode(text)) return PairLink{CodeText(text), "", 0, ""};
  if (text.size() <= 12 || Upper(text.substr(0, kPrefix.size())) != Upper(kPrefix)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(kPrefix.size());
  size_t q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!IsCode(path)) return std::nullopt;
  auto query = ParseQuery(q == std::string_view::npos ? "" : rest.substr(q + 1));
  if (!query) return std::nullopt;
  // Keeps a missing key apart from a blank one: a blank "tcp=" or "ws=" refuses the link, while an
  // absent one leaves the default. A blank node counts as absent, and tcp is then not looked at.
  auto value = [&](const char* key) {
    auto it = query->find(key);
    return it == query->end() ? std::optional<std::string>()
                              : std::string(base::TrimSpace(it->second));
  };
  PairLink link{CodeText(path), "", 0, value("name").value_or("")};
  if (std::string node = value("node").value_or(""); !node.empty()) {
    if (auto tcp = value("tcp")) {
      if (!Port(*tcp)) return std::nullopt;
      // "::1" with tcp "9000" becomes "[::1]:9000"; without the brackets the port would read as
      // one more group of the address.
      node = (node.find(':') != std::string::npos ? "[" + node + "]" : node) + ":" + *tcp;
    }
    if (!wsconn::ValidNodeAddress(node)) return std::nullopt;
    link.node = node;
  }
  if (auto ws = value("ws")) {
    auto port = Port(*ws);
    if (!port) return std::nullopt;
    link.ws_port = *port == 443 ? 0 : *port;
  }
  return link;
}

}  // namespace tavry
