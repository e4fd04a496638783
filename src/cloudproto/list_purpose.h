// The text an organisation-list proof signs.
#ifndef TAVRY_CLOUDPROTO_LIST_PURPOSE_H_
#define TAVRY_CLOUDPROTO_LIST_PURPOSE_H_

#include <string>
#include <string_view>

namespace tavry::cloudproto {

// "<kind>:<first in lower-case hex>:<second in lower-case hex>".
std::string ListPurpose(std::string_view kind, std::string_view first, std::string_view second);

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_LIST_PURPOSE_H_
