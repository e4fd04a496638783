#include "remoteimage/address_class.h"

#include <arpa/inet.h>

#include <cstdint>
#include <string>

namespace tavry::remoteimage {
namespace {

bool LocalV4(uint32_t a) {
  auto in = [&](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) ||   // this network, unspecified
         in(0x0a000000, 8) ||   // private
         in(0x64400000, 10) ||  // shared (CGNAT)
         in(0x7f000000, 8) ||   // loopback
         in(0xa9fe0000, 16) ||  // link-local
         in(0xac100000, 12) ||  // private
         in(0xc0a80000, 16) ||  // private
         in(0xe0000000, 4) ||   // multicast
         a == 0xffffffff;       // broadcast
}

}  // namespace

bool IsLocalAddress(std::string_view ip) {
  std::string text(ip);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return LocalV4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return true;
  const uint8_t* b = v6.s6_addr;
  auto v4_at = [b](int i) {
    return uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
  };
  auto zeros = [b](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  // The forms that carry an IPv4 address reach that address: mapped (::ffff:a.b.c.d), the old
  // compatible form (::a.b.c.d, which also covers :: and ::1), NAT64 (64:ff9b::a.b.c.d) and 6to4
  // (2002:aabb:ccdd::).
  if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) return LocalV4(v4_at(12));
  if (zeros(0, 12)) return v4_at(12) <= 1 || LocalV4(v4_at(12));
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {
    if (zeros(4, 12)) return LocalV4(v4_at(12));
    return b[4] == 0x00 && b[5] == 0x01;  // 64:ff9b:1::/48, translators of a local network
  }
  if (b[0] == 0x20 && b[1] == 0x02) return LocalV4(v4_at(2));
  if ((b[0] & 0xfe) == 0xfc) return true;                  // unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // site-local
  if (b[0] == 0xff) return true;                           // multicast
  return false;
}

}  // namespace tavry::remoteimage
