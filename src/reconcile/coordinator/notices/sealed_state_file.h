// A small state file of the hidden folder's "state" folder, sealed to this device, read once and
// written whole. A file that exists but does not open here (sealed for another key, damaged) is
// never written back: its contents are another device's or a later build's, and the state lives
// in memory only while the vault is open.
//
//   SealedStateFile file(seal, cx.StateDir() + "/inbox.json", "state/inbox.json",
//                        "[notify] reading the inbox: {}", "[notify] writing the inbox: {}");
//   std::optional<std::string> text = file.Load();   // once; nothing when missing or locked
//   file.Save(json);                                   // nothing once locked
//
// Thread safety: none; the owner holds its lock around every call.
#ifndef TAVRY_RECONCILE_COORDINATOR_NOTICES_SEALED_STATE_FILE_H_
#define TAVRY_RECONCILE_COORDINATOR_NOTICES_SEALED_STATE_FILE_H_

#include <optional>
#include <string>
#include <string_view>

#include "localsettings/localsettings.h"

namespace tavry::reconcile {

class SealedStateFile {
 public:
  // `seal` outlives the file; the two lines take the error's text; `path` empty keeps nothing
  // on disk.
  SealedStateFile(localsettings::Sealer* seal, std::string path, std::string label,
                  std::string_view read_line, std::string_view write_line)
      : seal_(seal),
        path_(std::move(path)),
        label_(std::move(label)),
        read_line_(read_line),
        write_line_(write_line) {}

  // The contents on the first call; nothing on later calls and when the file is missing or does
  // not open (then logged at debug level, unless it is sealed for a key this device lacks).
  std::optional<std::string> Load();
  // Writes the file with mode 0600, making the folder with mode 0700; nothing when locked or
  // memory-only. A failure is logged at debug level.
  void Save(std::string_view text);
  bool Locked() const { return locked_; }

 private:
  localsettings::Sealer* const seal_;
  const std::string path_, label_;
  const std::string_view read_line_, write_line_;
  bool loaded_ = false;
  bool locked_ = false;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_NOTICES_SEALED_STATE_FILE_H_
