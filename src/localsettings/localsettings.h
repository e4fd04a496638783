// The per-device settings of a vault, '<vault>/.tavry/localsettings.json': pinned notes,
// notification level, history and attachment policies, notes and folders kept on this device, the
// plain-files choice and where the vault's name came from. Never synchronised.
//
//   auto s = localsettings::Load(root, sealer);            // empty settings on any failure
//   localsettings::Update(root, sealer, [](Settings& s) { s.notify = "off"; });
//
// The file is one indented JSON object {"version": 1, "settings": {...}}, every empty field left
// out. With a sealer the file is read and written through it (sealed with the device's key when
// there is one); without, it is read directly and written atomically.
//
// Thread safety: one lock for the whole process serialises Load, Read and Update of every vault,
// so two updates of different fields never lose each other's change. The change function runs under
// that lock and must not call back into this package.
#ifndef TAVRY_LOCALSETTINGS_LOCALSETTINGS_H_
#define TAVRY_LOCALSETTINGS_LOCALSETTINGS_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"

namespace tavry::localsettings {

inline constexpr std::string_view kFileName = "localsettings.json";

// Where the vault's name came from, recorded once by the engine.
struct NameOrigin {
  bool own = false;
  bool claim = false;
  std::string from;
  std::string folder;
  friend bool operator==(const NameOrigin&, const NameOrigin&) = default;
};

// One pinned note. Written as {"id": ...} when the id is known, else as the JSON string of the
// path; read from either form (an object may carry "id" and "path").
struct Ref {
  std::string id;
  std::string path;
  friend bool operator==(const Ref&, const Ref&) = default;
};

struct Settings {
  std::optional<bool> plaintext_files;  // absent: no choice made yet
  bool history_thin = false;
  int64_t history_days = 0;
  std::vector<Ref> pinned;
  std::optional<NameOrigin> vault_name;
  std::string notify;  // "mentions" or "off"; anything else means "all"
  bool attachments_always = false;
  bool prefetch_on_metered = false;
  int64_t attachment_days = 0;  // negative: local copies are never evicted
  std::vector<std::string> keep_notes;
  std::vector<std::string> keep_folders;
  friend bool operator==(const Settings&, const Settings&) = default;
};

void WriteJson(base::JsonWriter& w, const NameOrigin& v);
void WriteJson(base::JsonWriter& w, const Ref& v);
void WriteJson(base::JsonWriter& w, const Settings& v);

// The device's state sealer as this package uses it (the device's key may be missing, in which
// case files stay plain). Every call names the file with a label; this package passes kFileName.
class Sealer {
 public:
  virtual ~Sealer() = default;
  // The plain bytes of a sealed or plain file; a read error ("does not exist" included) unchanged.
  virtual base::Result<std::string> Read(const std::string& path, std::string_view label) = 0;
  // Seals a file that is still plain when the device has a key; otherwise does nothing.
  virtual base::Result<void> Reseal(const std::string& path, std::string_view label,
                                    mode_t mode) = 0;
  // Writes `bytes` atomically, sealed when the device has a key.
  virtual base::Result<void> Write(const std::string& path, std::string_view label,
                                   std::string_view bytes, mode_t mode) = 0;
};

// '<root>/.tavry/localsettings.json'.
std::string SettingsPath(const std::string& root);

// The settings; empty when the file is missing, unreadable or malformed. `sealer` may be null.
Settings Load(const std::string& root, Sealer* sealer);

// The settings, or the read or parse error. A missing file is empty settings without error; one
// that links along '.tavry/localsettings.json' lead elsewhere is an error, and Update writes
// nothing there.
base::Result<Settings> Read(const std::string& root, Sealer* sealer);

// Reads the settings, lets `change` edit them and writes them back (mode 0600), returning the
// changed settings. A file that exists but cannot be read or parsed is never overwritten: the
// update then fails with that error and `change` is not called.
base::Result<Settings> Update(const std::string& root, Sealer* sealer,
                              const std::function<void(Settings&)>& change);

// The settings as the file holds them: indented by two spaces, no trailing newline.
std::string Encode(const Settings& settings);

// A note reference of a JSON value: a string is a path, null the empty reference, an object gives
// "id" and "path". Anything else, or a member that is not a string, fails naming `key`.
base::Result<Ref> DecodeRef(const nlohmann::json& v, std::string_view key);

// The settings of a file's text; the error names what did not fit.
base::Result<Settings> Decode(std::string_view text);

}  // namespace tavry::localsettings

#endif  // TAVRY_LOCALSETTINGS_LOCALSETTINGS_H_
