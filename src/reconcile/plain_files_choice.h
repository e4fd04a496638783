// This device's recorded plain-files choice for a vault folder: whether note files are kept on
// disk beside the store. The choice is "plaintextFiles" of the folder's local settings, read and
// written through the folder's state sealer; absent means undecided, and undecided means off.
//
//   bool plain = DecidePlainFiles(root, &seal);   // records off when undecided
#ifndef TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_
#define TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_

#include <optional>
#include <string>

#include "base/result.h"
#include "localsettings/localsettings.h"

namespace tavry::reconcile {

inline constexpr bool kPlainFilesDefault = false;

// The recorded choice; nothing when undecided. The local settings' read error.
base::Result<std::optional<bool>> ReadPlainFiles(const std::string& root,
                                                 localsettings::Sealer* seal);

// The choice for an opening vault: the recorded one, else the default, which is then recorded
// (a failure logged). Unreadable settings are logged, count as the default and are left as they
// are.
bool DecidePlainFiles(const std::string& root, localsettings::Sealer* seal);

// Records the default when the folder has no choice yet; a recorded choice stays. Unreadable
// settings are logged and left alone ("[files] the plaintext-files choice could not be read, so
// none was written: <error>"), which is no failure; the write's error is returned.
base::Result<void> RecordUndecidedPlainFiles(const std::string& root, localsettings::Sealer* seal);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_PLAIN_FILES_CHOICE_H_
