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
  bool zero_head = true;
  for (int i = 0; i < 10; ++i) zero_head = zero_head && b[i] == 0;
  if (zero_head && b[10] == 0xff && b[11] == 0xff) {
    return LocalV4(uint32_t{b[12]} << 24 | uint32_t{b[13]} << 16 | uint32_t{b[14]} << 8 | b[15]);
  }
  bool all_zero = zero_head && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
  if (all_zero && (b[15] == 0 || b[15] == 1)) return true;  // unspecified, loopback
  if ((b[0] & 0xfe) == 0xfc) return true;                   // unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;   // link-local
  if (b[0] == 0xff) return true;                            // multicast
  return false;
}

}  // namespace tavry::remoteimage
