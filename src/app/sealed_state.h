// One of the vault's state files sealed to this device, as the suggestion stores read and write
// it: its text when it can be read, told apart from one sealed to a key this device lacks, and an
// atomic write that never goes over such a file.
//
// Thread safety: pure functions over the file system; the caller orders its own writes.
#ifndef TAVRY_APP_SEALED_STATE_H_
#define TAVRY_APP_SEALED_STATE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "localsettings/localsettings.h"

namespace tavry::app {

struct StateRead {
  std::optional<std::string> text;  // none for a missing, sealed-away or unreadable file
  bool locked = false;              // sealed to a key this device lacks
};

// The file at `path` opened under `label` (plain with a null `seal`); other read errors than a
// missing file are logged.
StateRead ReadState(localsettings::Sealer* seal, const std::string& path, std::string_view label);

// Writes the file (its folder made 0700, the file 0600). statefile::ErrNoDeviceKey when `locked`.
base::Result<void> WriteState(localsettings::Sealer* seal, const std::string& path,
                              std::string_view label, const std::string& text, bool locked);

}  // namespace tavry::app

#endif  // TAVRY_APP_SEALED_STATE_H_
