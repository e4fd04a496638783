/*
 * Reads and writes one state file, through the sealer or plain without one. The caller keeps the
 * `locked` flag that ReadState returns and hands it to WriteState, which does not look at the
 * existing file itself.
 */
#include "app/sealed_state.h"

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "statefile/statefile.h"

namespace tavry::app {

StateRead ReadState(localsettings::Sealer* seal, const std::string& path, std::string_view label) {
  StateRead out;
  auto text = seal != nullptr ? seal->Read(path, label) : base::ReadFile(path);
  if (text.ok()) {
    out.text = *std::move(text);
  } else if (base::Is(text.error(), statefile::ErrNoDeviceKey)) {
    out.locked = true;
  } else if (!base::Is(text.error(), base::ErrNotExist)) {
    base::Logf("[suggest] reading {}: {}", label, text.error().Text());
  }
  return out;
}

base::Result<void> WriteState(localsettings::Sealer* seal, const std::string& path,
                              std::string_view label, const std::string& text, bool locked) {
  // Written over, a file sealed to another key would lose what it holds for good.
  if (locked) return statefile::ErrNoDeviceKey;
  // Comes after the locked check, so a refused write does not even create the folder.
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0700));
  if (seal != nullptr) return seal->Write(path, label, text, 0600);
  return atomicfile::WriteFile(path, text, 0600);
}

}  // namespace tavry::app
