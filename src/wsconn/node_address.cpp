/*
 * Decides by text alone how a node address is read, with no name lookup. SplitHostPort and
 * ParsePort do the parsing, ParseNodeAddress builds on them for addresses without a scheme, and
 * the functions for storing, dialling and the plaintext rule build on those. Loopback checks all
 * go through IsLoopback, so a change there alters what may be stored, what may be dialled in plain
 * text and which web origins keep their port.
 */
#include "wsconn/node_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>

#include "base/trim_space.h"

namespace tavry::wsconn {

namespace {

constexpr std::string_view kSchemes[] = {"tcp://", "tls://", "ws://", "wss://"};

base::Error BadAddress(std::string_view text, std::string_view why) {
  return base::Error::New("address " + std::string(text) + ": " + std::string(why));
}

// Expects the host without brackets: "[::1]" does not parse as an address and counts as not
// loopback.
bool IsLoopback(std::string_view host) {
  if (host == "localhost") return true;
  if (host.find('%') != std::string_view::npos) return false;  // a zone is no plain address
  boost::system::error_code ec;
  boost::asio::ip::address ip = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return false;
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) {
    return ip.to_v6().to_v4().is_loopback();
  }
  return ip.is_loopback();
}

}  // namespace

std::optional<uint16_t> ParsePort(std::string_view text, bool allow_zero) {
  unsigned value = 0;
  // from_chars stops at the first character that is no digit, so "80x" leaves `end` short of the
  // text's end. "65536" fits in `value` and falls to the range check, while a number too big for
  // unsigned sets `ec`. Leading zeros pass.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.front() < '0' || text.front() > '9' || ec != std::errc() ||
      end != text.data() + text.size() || value > 65535 || (value == 0 && !allow_zero)) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

std::string NodeAddress::Tls() const {
  std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port);
}

base::Result<HostPort> SplitHostPort(std::string_view text) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return BadAddress(text, "missing port in address");
  HostPort out;
  // With "[::1]" the last colon lies inside the brackets and nothing follows them, so the port is
  // missing. With "[::1]:80:90" a colon follows the bracket but is not the last one, so there are
  // too many.
  if (text.starts_with("[")) {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return BadAddress(text, "missing ']' in address");
    if (close + 1 == text.size()) return BadAddress(text, "missing port in address");
    if (close + 1 != colon) {
      return BadAddress(
          text, text[close + 1] == ':' ? "too many colons in address" : "missing port in address");
    }
    out.host = text.substr(1, close - 1);
  } else {
    out.host = text.substr(0, colon);
    // Splitting "a:b:c" at the last colon leaves "a:b" as the host; an IPv6 address without
    // brackets is refused the same way.
    if (out.host.find(':') != std::string::npos) {
      return BadAddress(text, "too many colons in address");
    }
  }
  if (out.host.find_first_of("[]") != std::string::npos ||
      text.substr(colon + 1).find_first_of("[]") != std::string_view::npos) {
    return BadAddress(text, "unexpected bracket in address");
  }
  // The port is passed on unchecked and may be empty, as in "node.example:"; callers put it
  // through ParsePort.
  out.port = text.substr(colon + 1);
  return out;
}

std::optional<NodeAddress> ParseNodeAddress(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty() || text.find("://") != std::string_view::npos) return std::nullopt;
  base::Result<HostPort> split = SplitHostPort(text);
  // Once the text splits, its port decides: "node.example:0" is refused here and does not fall
  // through to the default port. A text that does not split, such as "node.example" or "::1", is
  // tried below as a host alone.
  if (split.ok() && !split->host.empty()) {
    std::optional<uint16_t> port = ParsePort(split->port);
    if (!port) return std::nullopt;
    return NodeAddress{split->host, *port};
  }
  if (text.find_first_of("/ \t\n\v\f\r") != std::string_view::npos) return std::nullopt;
  return NodeAddress{std::string(text), kDefaultNodePort};
}

std::string NativeCloudUrl(std::string_view text) {
  text = base::TrimSpace(text);
  std::string_view rest = text.starts_with("tls://") ? text.substr(6) : text;
  if (std::optional<NodeAddress> bare = ParseNodeAddress(rest)) return bare->Tls();
  return std::string(text);
}

bool ValidNodeAddress(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty() || ParseNodeAddress(text)) return true;
  for (std::string_view scheme : kSchemes) {
    if (text.starts_with(scheme) && text.size() > scheme.size()) return PlaintextAllowed(text);
  }
  return false;
}

bool PlaintextAllowed(std::string_view text) {
  text = base::TrimSpace(text);
  std::string_view rest;
  if (text.starts_with("tcp://")) {
    rest = text.substr(6);
  } else if (text.starts_with("ws://")) {
    rest = text.substr(5);
  } else {
    return true;
  }
  rest = rest.substr(0, rest.find('/'));
  std::string host(rest);
  if (base::Result<HostPort> split = SplitHostPort(rest); split.ok()) host = split->host;
  return IsLoopback(host);
}

bool IsLoopbackHost(std::string_view host) { return IsLoopback(host); }

std::string WebOrigin(std::string_view address) {
  if (address.ends_with('/')) address.remove_suffix(1);
  // Each prefix in turn, so "tcp://https://..." loses both; "tls://" is the stored form of a TLS
  // node and is no host of its own.
  for (std::string_view scheme : {"tcp://", "tls://", "https://", "http://", "wss://", "ws://"}) {
    if (address.starts_with(scheme)) address.remove_prefix(scheme.size());
  }
  address = address.substr(0, address.find('/'));
  base::Result<HostPort> split = SplitHostPort(address);
  if (split.ok() && !split->host.empty() && !IsLoopback(split->host)) return split->host;
  return std::string(address);
}

}  // namespace tavry::wsconn
