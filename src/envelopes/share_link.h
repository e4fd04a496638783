// The record of a link handed to the user: a share link to a note or folder, or a whole-vault join
// link, with the web address that reaches it through the vault's relay node.
//
//   ShareLink link{.id = id.String(), .fragment = text, .scope = base::Hex(vault_id), ...};
//   link.url = link.LinkURL(node);        // "" when the node address gives no web origin
//   WriteJson(w, link);
//
// Thread safety: a plain value.
#ifndef TAVRY_ENVELOPES_SHARE_LINK_H_
#define TAVRY_ENVELOPES_SHARE_LINK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_writer.h"

namespace tavry::envelopes {

struct ShareLink {
  std::string id;         // "id": the link id, unpadded URL-safe Base64 (22 characters)
  std::string fragment;   // "fragment": the link's sealed text, after "#" in the address
  std::string scope;      // "scope": 32 lower-case hex digits
  std::string role;       // "role"
  int64_t redeem_by = 0;  // "redeemBy": Unix ms after which it cannot be redeemed
  bool vault = false;     // "vault", left out when false: a whole-vault join link
  std::string person;     // "person", left out when empty: the roster person it is made for
  std::string url;        // "url": the web address, "" without a web origin

  // "https://<origin>/s/<id>#<fragment>" with the web origin of `node` (wsconn::WebOrigin); ""
  // when the node address gives none.
  std::string LinkURL(std::string_view node) const;

  friend bool operator==(const ShareLink&, const ShareLink&) = default;
};

void WriteJson(base::JsonWriter& w, const ShareLink& link);

}  // namespace tavry::envelopes

#endif  // TAVRY_ENVELOPES_SHARE_LINK_H_
