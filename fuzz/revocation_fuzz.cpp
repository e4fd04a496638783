// A vault folder's revocation record as it may be found on disk: whatever reads as a record reads
// the same again from its fields written back, and its refusal text keeps its fixed ending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tavry/host/identity/revocation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = tavry::ParseRevoked(text);
  if (!record) return 0;
  nlohmann::json j = {{"reason", record->reason},
                      {"at", record->at},
                      {"vaultId", record->vault_id},
                      {"name", record->name}};
  auto again =
      tavry::ParseRevoked(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!again || !(*again == *record)) std::abort();
  const std::string suffix = "To use it again, open a new invitation link";
  const std::string message = tavry::RevokedError(*record).Text();
  if (message.size() < suffix.size() ||
      message.compare(message.size() - suffix.size(), suffix.size(), suffix) != 0) {
    std::abort();
  }
  return 0;
}
