// The vault's settings ("settings.json"), the pinned list (kept in the local settings so that a
// pinned note is found again by its id) and the note references both are stored as.
#include "vault/settings.h"

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "statefile/statefile.h"
#include "vault/vault.h"

namespace tavry::vault {

using base::Error;
using base::Result;

namespace {

constexpr std::string_view kSettingsFile = "settings.json";

// What "settings.json" holds; the pinned list lives in the local settings instead.
struct OnDisk {
  std::string daily_notes_folder;
  std::string templates_folder;
  // Kept as a reference, not a plain path, so that a note known by its id is found again after it
  // moves.
  Ref last_open_note;
  std::string daily_scroll_date;
};

// The stored form, or nullopt for a text that is not a JSON object of it (wrong types included).
std::optional<OnDisk> DecodeOnDisk(std::string_view text) {
  // With exceptions off, a text that does not parse gives a discarded value, which the object test
  // below turns away too.
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  OnDisk out;
  for (auto [key, field] : {std::pair{"dailyNotesFolder", &out.daily_notes_folder},
                            std::pair{"templatesFolder", &out.templates_folder},
                            std::pair{"dailyScrollDate", &out.daily_scroll_date}}) {
    auto it = j.find(key);
    // A missing or null key leaves the field empty; one key of another type rejects the whole
    // text.
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  if (auto it = j.find("lastOpenNote"); it != j.end()) {
    auto ref = localsettings::DecodeRef(*it, "lastOpenNote");
    if (!ref.ok()) return std::nullopt;
    out.last_open_note = std::move(*ref);
  }
  return out;
}

// Writes the keys DecodeOnDisk reads. "templatesFolder" is left out when empty, which reads back
// as the same empty string.
std::string EncodeOnDisk(const OnDisk& d) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("dailyNotesFolder", d.daily_notes_folder);
  w.FieldUnlessEmpty("templatesFolder", d.templates_folder);
  w.Field("lastOpenNote", d.last_open_note)
      .Field("dailyScrollDate", d.daily_scroll_date)
      .EndObject();
  return w.Finish().value();
}

// A sealed file this device cannot open, or one sealed for another file: kept, never replaced.
bool SealedElsewhere(const Error& err) {
  return base::Is(err, statefile::ErrNoDeviceKey) || base::Is(err, statefile::ErrOtherFile);
}

}  // namespace

// The form with the pinned list and the last open note as paths, unlike EncodeOnDisk, which stores
// a reference and no pins.
void WriteJson(base::JsonWriter& w, const Settings& s) {
  w.BeginObject()
      .Field("dailyNotesFolder", s.daily_notes_folder)
      .Field("templatesFolder", s.templates_folder)
      .Field("pinned", s.pinned)
      .Field("lastOpenNote", s.last_open_note)
      .Field("dailyScrollDate", s.daily_scroll_date)
      .EndObject();
}

// Starts from defaults and lays the stored values over them. A missing file is created; a
// malformed or undecodable one leaves the defaults in force until a later save replaces it; a
// sealed one blocks saving. Other read errors are returned.
Result<void> VaultSettings::LoadSettings() {
  base::WriterLock lock(mu_);
  settings_ = Settings{};
  last_open_ = Ref{};
  auto text = vault_.ReadState(kSettingsFile);
  if (!text.ok()) {
    const Error& err = text.error();
    if (base::Is(err, base::ErrNotExist)) {
      // A folder that cannot be written still opens; the next change reports the failed save.
      auto saved = SaveSettingsLocked();
      if (!saved.ok())
        base::Logf("[vault] settings.json could not be created: {}", saved.error().Text());
      return base::Ok();
    }
    if (SealedElsewhere(err)) {
      // Makes SaveSettingsLocked refuse from here on, so the defaults now in memory cannot
      // overwrite the sealed file.
      settings_read_only_ = true;
    } else if (!base::Is(err, statefile::ErrMalformed)) {
      return err;
    }
    settings_.pinned = LoadPinnedLocked();
    return base::Ok();
  }
  if (auto stored = DecodeOnDisk(*text)) {
    // An empty daily folder means "not set" and keeps the default; an empty templates folder is
    // taken as it is.
    if (!stored->daily_notes_folder.empty())
      settings_.daily_notes_folder = stored->daily_notes_folder;
    settings_.templates_folder = stored->templates_folder;
    settings_.daily_scroll_date = stored->daily_scroll_date;
    last_open_ = stored->last_open_note;
  }
  settings_.pinned = LoadPinnedLocked();
  return base::Ok();
}

// The caller holds mu_ for writing. The last open note is stored from last_open_, since the path
// in settings_ has lost the id.
Result<void> VaultSettings::SaveSettingsLocked() {
  if (settings_read_only_) return ErrSettingsReadOnly;
  OnDisk d{settings_.daily_notes_folder, settings_.templates_folder, last_open_,
           settings_.daily_scroll_date};
  return vault_.WriteState(kSettingsFile, EncodeOnDisk(d), 0600);
}

// The caller holds mu_. The last open note's path is worked out anew on each call, so a note held
// by id shows its present path.
Settings VaultSettings::SettingsLocked() const {
  Settings s = settings_;
  s.last_open_note = PathOf(last_open_);
  return s;
}

Settings VaultSettings::CurrentSettings() const {
  base::ReaderLock lock(mu_);
  return SettingsLocked();
}

bool VaultSettings::SettingsReadOnly() const {
  base::ReaderLock lock(mu_);
  return settings_read_only_;
}

// Runs `change` with mu_ held for writing, so it must not call back into methods that take that
// lock.
Result<Settings> VaultSettings::UpdateSettings(const std::function<void(Settings&)>& change) {
  base::WriterLock lock(mu_);
  const std::string last_open = PathOf(last_open_);
  settings_.last_open_note = last_open;
  change(settings_);
  // The reference is remade only when `change` altered the path. An id that resolves to no path at
  // the moment shows as "", and remaking it from that would lose the id.
  if (settings_.last_open_note != last_open) last_open_ = RefFor(settings_.last_open_note);
  TAVRY_RETURN_IF_ERROR(SaveSettingsLocked());
  return SettingsLocked();
}

std::vector<std::string> VaultSettings::LoadPinnedLocked() const {
  return PathsOf(localsettings::Load(vault_.root_, vault_.seal_.get()).pinned);
}

// Edits the list as the local settings hold it, not the copy in memory: references become paths,
// `mutate` edits them, and they are turned back into references. It runs under mu_, so `mutate`
// must not take that lock.
Result<Settings> VaultSettings::UpdatePinned(
    const std::function<void(std::vector<std::string>&)>& mutate) {
  base::WriterLock lock(mu_);
  std::vector<std::string> paths;
  auto updated =
      localsettings::Update(vault_.root_, vault_.seal_.get(), [&](localsettings::Settings& s) {
        paths = PathsOf(s.pinned);
        mutate(paths);
        s.pinned = RefsFor(paths);
      });
  if (!updated.ok()) return updated.error();
  // Reached only once the update has succeeded; a failed one leaves the pins in memory as they
  // were.
  settings_.pinned = std::move(paths);
  return SettingsLocked();
}

Result<Settings> VaultSettings::Pin(std::string_view rel) {
  return UpdatePinned([&](std::vector<std::string>& pins) {
    if (std::find(pins.begin(), pins.end(), rel) == pins.end()) pins.emplace_back(rel);
  });
}

Result<Settings> VaultSettings::Unpin(std::string_view rel) {
  return UpdatePinned([&](std::vector<std::string>& pins) { std::erase(pins, rel); });
}

// Reorders without adding or losing pins: with a, b, c pinned, the order c, x, a, c gives c, a,
// then the unmentioned b.
Result<Settings> VaultSettings::SetPinOrder(const std::vector<std::string>& order) {
  return UpdatePinned([&](std::vector<std::string>& pins) {
    std::vector<std::string> out;
    auto place = [&](const std::string& p) {
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    for (const auto& p : order) {
      if (std::find(pins.begin(), pins.end(), p) != pins.end()) place(p);
    }
    for (const auto& p : pins) place(p);
    pins = std::move(out);
  });
}

// Keeps the pin's position. Only a path equal to `from` as a whole is changed.
Result<Settings> VaultSettings::RenamePinned(std::string_view from, std::string_view to) {
  return UpdatePinned([&](std::vector<std::string>& pins) {
    for (auto& p : pins) {
      if (p == from) p = to;
    }
  });
}

// Prefers the id and leaves the path empty then; the path is stored only when no identity provider
// is set or it knows no id for the note.
Ref VaultSettings::RefFor(std::string_view path) const {
  if (path.empty()) return {};
  if (auto p = vault_.Get(&Providers::identity)) {
    if (auto id = p->IDForPath(std::string(path))) return Ref{*id, ""};
  }
  return Ref{"", std::string(path)};
}

// The reverse of RefFor. An id that cannot be resolved gives "", which callers take as no note.
std::string VaultSettings::PathOf(const Ref& ref) const {
  if (ref.id.empty()) return ref.path;
  auto p = vault_.Get(&Providers::identity);
  if (!p) return "";
  return p->PathForID(ref.id).value_or("");
}

std::vector<Ref> VaultSettings::RefsFor(const std::vector<std::string>& paths) const {
  std::vector<Ref> out;
  for (const auto& p : paths) {
    Ref r = RefFor(p);
    if (!r.id.empty() || !r.path.empty()) out.push_back(std::move(r));
  }
  return out;
}

// Keeps the order but drops references without a path, so the result can be shorter than `refs`.
std::vector<std::string> VaultSettings::PathsOf(const std::vector<Ref>& refs) const {
  std::vector<std::string> out;
  for (const auto& r : refs) {
    std::string p = PathOf(r);
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

// The provider is set first because both steps below resolve through it: pins stored by id have no
// path without one, and reloading brings them into the list.
void VaultSettings::SetNoteIdentity(std::shared_ptr<NoteIdentity> p) {
  vault_.Set(&Providers::identity, std::move(p));
  base::WriterLock lock(mu_);
  settings_.pinned = LoadPinnedLocked();
  // A note set by its path before its id was known is held by the id from now on.
  if (last_open_.id.empty()) last_open_ = RefFor(last_open_.path);
}

}  // namespace tavry::vault
