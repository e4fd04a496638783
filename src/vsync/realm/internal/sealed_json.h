// JSON records in an anonymous sealed box: the owner envelope, the sealed vault master, grants
// and deliveries. The plaintext is wiped once sealed or read.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_SEALED_JSON_H_
#define TAVRY_VSYNC_REALM_INTERNAL_SEALED_JSON_H_

#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/realm/internal/json_read.h"

namespace tavry::vsync::internal {

// Room enough that the writer never grows (and so never leaves a copy of a secret behind) for
// the records sealed here.
inline constexpr size_t kSealedJsonRoom = 4096;

// The writer's text sealed to `to`; the text is wiped. A writer failure is returned unchanged.
base::Result<std::vector<uint8_t>> SealJson(base::JsonWriter& w, std::span<const uint8_t, 32> to);
// The JSON object in the box; nothing when it does not open or is no JSON object.
std::optional<Json> OpenJson(base::ByteSpan sealed, std::span<const uint8_t, 32> pub,
                             std::span<const uint8_t, 32> priv);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_SEALED_JSON_H_
