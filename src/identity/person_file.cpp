/*
 * Reads and writes the person's two JSON files in the identity folder, making the device key file
 * on first use. Loading the set goes from the file's text through ParsePersonFile to ChosenBytes,
 * which returns the plain bytes or opens the sealed ones, and then to the decoder; saving runs the
 * other way. Mode, salt and key come from process-wide atrest state: a save follows the mode in
 * force, while a load follows the mode written in the file and takes just the key from that state.
 */
#include "identity/person_file.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/quote.h"
#include "vident/roots.h"

namespace tavry::identity {
namespace {

constexpr mode_t kPrivateMode = 0600;

// The stored form of "person.json", before its bytes are chosen by mode.
struct PersonFile {
  // Empty when the file names no mode, which ChosenBytes treats like "none".
  std::string mode;
  std::vector<uint8_t> set;
  std::vector<uint8_t> sealed;
};

// A missing or null field gives empty bytes and no error, because a saved file carries either
// "set" or "sealed", not both. A value that is not text, or not base64, is an error.
base::Result<std::vector<uint8_t>> BytesField(const nlohmann::json& file, const char* key) {
  auto it = file.find(key);
  if (it == file.end() || it->is_null()) return std::vector<uint8_t>();
  if (!it->is_string()) return base::Error::New(fmt::format("{} is not base64 text", key));
  auto bytes = base::FromBase64(it->get_ref<const std::string&>());
  if (!bytes) return base::Error::New(fmt::format("{} is not base64 text", key));
  return std::move(*bytes);
}

base::Result<PersonFile> ParsePersonFile(std::string_view text) {
  // With exceptions turned off by the last argument, bad input comes back as a discarded value and
  // can be returned as an ordinary error.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return base::Error::New("not valid JSON");
  if (!json.is_object()) return base::Error::New("not a JSON object");
  PersonFile file;
  auto protection = json.find("protection");
  if (protection != json.end() && !protection->is_null()) {
    if (!protection->is_object()) return base::Error::New("protection is not an object");
    auto mode = protection->find("mode");
    if (mode != protection->end() && !mode->is_null()) {
      if (!mode->is_string()) return base::Error::New("protection.mode is not text");
      file.mode = mode->get<std::string>();
    }
  }
  TAVRY_ASSIGN_OR_RETURN(file.set, BytesField(json, "set"));
  TAVRY_ASSIGN_OR_RETURN(file.sealed, BytesField(json, "sealed"));
  return file;
}

std::string CurrentMode() {
  std::string mode = atrest::Mode();
  return mode.empty() ? std::string(atrest::kModeNone) : mode;
}

// The encoded set the file holds, opened under the key in force when it is sealed.
base::Result<std::vector<uint8_t>> ChosenBytes(const PersonFile& file) {
  // The file's own mode decides, so a plain file still reads after the process has moved to a
  // protected mode.
  if (file.mode.empty() || file.mode == atrest::kModeNone) return file.set;
  // Checked before the key, so an unknown mode is reported as such even when no key is available.
  if (!atrest::Valid(file.mode)) {
    return base::Error::WrapText(
        fmt::format("{}: mode {}", vident::ErrProtected.Text(), base::Quote(file.mode)),
        vident::ErrProtected);
  }
  std::optional<base::Key32> key = atrest::Key();
  if (!key) {
    // Both errors are wrapped, so a caller can test for the general one or for the absent key with
    // base::Is.
    return base::Error::WrapText(
        fmt::format("{}: {}", vident::ErrProtected.Text(), atrest::ErrNoKey.Text()),
        vident::ErrProtected, atrest::ErrNoKey);
  }
  auto plain = atrest::Open(kPersonFileLabel, file.sealed, *key);
  if (!plain.ok()) {
    return base::Error::WrapText(
        fmt::format("{}: {}", vident::ErrProtected.Text(), plain.error().Text()),
        vident::ErrProtected, plain.error());
  }
  return std::vector<uint8_t>(plain->begin(), plain->end());
}

std::string DevicePath(const std::string& dir) { return base::JoinPath(dir, "device.json"); }

// The new device is returned after its file is written; if the write fails the caller gets the
// error, not an id that was never stored.
base::Result<vsync::DeviceFile> InitPersonDevice(const std::string& path) {
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile file, vsync::NewDeviceFile());
  file.protection.mode = CurrentMode();
  file.protection.salt = atrest::Salt();
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, vsync::MarshalDevice(file));
  TAVRY_RETURN_IF_ERROR(atomicfile::WriteFile(path, bytes, kPrivateMode));
  return file;
}

}  // namespace

vsync::PersonSet EmptyPersonSet() {
  vsync::PersonSet set;
  set.version = 1;
  return set;
}

std::string PersonFilePath(const std::string& dir) { return base::JoinPath(dir, "person.json"); }

base::Result<vsync::DeviceFile> LoadOrInitPersonDevice(const std::string& dir) {
  const std::string path = DevicePath(dir);
  auto bytes = base::ReadFile(path);
  if (!bytes.ok()) {
    // Only a missing file leads to new keys. After any other failure, such as denied permission, a
    // new file could replace an existing device identity.
    if (base::Is(bytes.error(), base::ErrNotExist)) return InitPersonDevice(path);
    return base::Error::WrapText(
        fmt::format("reading {} (not overwriting it): {}", path, bytes.error().Text()),
        bytes.error());
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile file, vsync::ParseDevice(*bytes));
  if (file.Locked()) return vsync::ErrDeviceProtected;
  return file;
}

std::optional<vsync::DeviceID> ReadPersonDeviceID(const std::string& dir) {
  auto bytes = base::ReadFile(DevicePath(dir));
  if (!bytes.ok()) return std::nullopt;
  auto file = vsync::ParseDevice(*bytes);
  if (!file.ok()) return std::nullopt;
  // Locked() is not consulted, so a protected file that LoadOrInitPersonDevice refuses still gives
  // its id here.
  return file->device_id;
}

base::Result<vsync::PersonSet> LoadPersonSet(const std::string& dir) {
  auto text = base::ReadFile(PersonFilePath(dir));
  if (!text.ok()) {
    if (base::Is(text.error(), base::ErrNotExist)) return EmptyPersonSet();
    return text.error();
  }
  auto file = ParsePersonFile(*text);
  // Only a file that cannot be parsed is called damaged; protection and decoding errors keep their
  // own text.
  if (!file.ok()) return base::Error::Wrap("person.json is damaged: ", file.error());
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, ChosenBytes(*file));
  return vsync::DecodePersonSet(encoded);
}

// Encoding, the key check, sealing and building the JSON all come before the one write, so a
// failure in any of them leaves the file as it was.
base::Result<void> SavePersonSet(const std::string& dir, const vsync::PersonSet& set) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> encoded, set.Encode());
  // Read once, so the choice to seal and the mode named in the file agree.
  const std::string mode = CurrentMode();
  const std::vector<uint8_t> salt = atrest::Salt();
  std::vector<uint8_t> sealed;
  if (mode != atrest::kModeNone) {
    std::optional<base::Key32> key = atrest::Key();
    if (!key) {
      return base::Error::WrapText(fmt::format("{}: writing person.json in mode {}",
                                               vident::ErrProtected.Text(), base::Quote(mode)),
                                   vident::ErrProtected);
    }
    TAVRY_ASSIGN_OR_RETURN(sealed, atrest::Seal(kPersonFileLabel, encoded, *key));
    // Emptied so that the "set" field below is skipped; otherwise the plain set would be written
    // beside the sealed one.
    encoded.clear();
  }
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("version", 1);
  w.Key("protection").BeginObject().Field("mode", mode);
  // Written whenever a salt is set, in mode "none" too.
  if (!salt.empty()) w.Field("salt", base::JsonBytes{salt});
  w.EndObject();
  if (!encoded.empty()) w.Field("set", base::JsonBytes{encoded});
  if (!sealed.empty()) w.Field("sealed", base::JsonBytes{sealed});
  w.Field("warning", kPersonFileWarning);
  w.EndObject();
  TAVRY_ASSIGN_OR_RETURN(std::string json, w.Finish());
  return atomicfile::WriteFile(PersonFilePath(dir), json, kPrivateMode);
}

}  // namespace tavry::identity
