/*
 * Builds the web address of a share link and writes the link's record as a JSON object.
 */
#include "envelopes/share_link.h"

#include <fmt/format.h>

#include "wsconn/node_address.h"

namespace tavry::envelopes {

std::string ShareLink::LinkURL(std::string_view node) const {
  const std::string origin = wsconn::WebOrigin(node);
  if (origin.empty()) return "";
  // Browsers do not send what follows "#" to the server, so the sealed text stays out of the page
  // request.
  return fmt::format("https://{}/s/{}#{}", origin, id, fragment);
}

void WriteJson(base::JsonWriter& w, const ShareLink& link) {
  w.BeginObject();
  w.Field("id", link.id).Field("fragment", link.fragment).Field("scope", link.scope);
  w.Field("role", link.role).Field("redeemBy", link.redeem_by);
  w.FieldUnlessEmpty("vault", link.vault).FieldUnlessEmpty("person", link.person);
  w.Field("url", link.url);
  w.EndObject();
}

}  // namespace tavry::envelopes
