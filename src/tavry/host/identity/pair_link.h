// The pairing link a device in use hands the new one: "tavry://pair/" and the one-time code in
// capitals, with the node to meet at ("node", "tcp" when not 9443), its WebSocket port ("ws",
// when above 0 and not 443) and a device name ("name"), each form-encoded, in that order.
//
//   auto link = ParsePairLink("tavry://pair/AB12-XY?node=relay.example.org");   // or a bare code
//   std::string text = PairLinkText(*link);
//
// Thread safety: pure functions.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_PAIR_LINK_H_
#define TAVRY_TAVRY_HOST_IDENTITY_PAIR_LINK_H_

#include <optional>
#include <string>
#include <string_view>

namespace tavry {

struct PairLink {
  std::string code;  // in capitals
  std::string node;  // "" for the caller's default node
  int ws_port = 0;   // 0 for none; 443 is never kept
  std::string name;
  friend bool operator==(const PairLink&, const PairLink&) = default;
};

std::string PairLinkText(const PairLink& link);

// A bare code (groups of letters and digits joined by single hyphens) or a link, its code in
// capitals with a typed O read as 0 and I or L as 1; nothing for anything else, for a node address
// that is not valid and for a port outside 1..65535.
std::optional<PairLink> ParsePairLink(std::string_view text);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_PAIR_LINK_H_
