// Which addresses a fetch on the user's behalf may reach: none on this computer or its local
// network. A page that names a picture must not make the program speak to the capture endpoint,
// a router or a cloud metadata service.
//
//   IsLocalAddress("169.254.169.254")   // true
//   IsLocalAddress("2606:4700::1111")   // false
//
// Thread safety: pure functions.
#ifndef TAVRY_REMOTEIMAGE_ADDRESS_CLASS_H_
#define TAVRY_REMOTEIMAGE_ADDRESS_CLASS_H_

#include <string_view>

namespace tavry::remoteimage {

// Whether the numeric IPv4 or IPv6 address is loopback, private (10/8, 172.16/12, 192.168/16,
// fc00::/7), link-local (169.254/16, fe80::/10), site-local (fec0::/10), shared (100.64/10),
// unspecified, multicast, "this network" (0/8) or broadcast. An IPv6 address that carries an
// IPv4 one (mapped, compatible, NAT64 64:ff9b::/96, 6to4 2002::/16) counts as that address; the
// local-use NAT64 prefix 64:ff9b:1::/48 is local. Text that is no address counts as local.
bool IsLocalAddress(std::string_view ip);

}  // namespace tavry::remoteimage

#endif  // TAVRY_REMOTEIMAGE_ADDRESS_CLASS_H_
