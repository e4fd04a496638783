// The organisation document and its owners' part as JSON, before sealing and after opening.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_REALM_DOC_JSON_H_
#define TAVRY_VSYNC_REALM_INTERNAL_REALM_DOC_JSON_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vsync/realm/realm_doc.h"

namespace tavry::vsync::internal {

base::Result<std::string> EncodeRealmDocJson(const RealmDoc& doc);
// Nothing for text that is not such a document.
std::optional<RealmDoc> DecodeRealmDocJson(std::string_view json);

base::Result<std::string> EncodeOwnersPartJson(const OwnersPart& part);
std::optional<OwnersPart> DecodeOwnersPartJson(std::string_view json);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_REALM_DOC_JSON_H_
