/*
 * Turns the device's local settings into JSON and back. Decode checks the outer object and hands
 * its "settings" member to ReadSettings, which goes through one small reader per kind of value;
 * the first value of a wrong type ends the read with an error naming its key, and no partly filled
 * Settings gets out. Encode goes the other way through the WriteJson overloads, which leave out
 * empty fields. The key names are spelled out on both sides and have to agree.
 */
#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "localsettings/localsettings.h"

namespace tavry::localsettings {
namespace {

using base::Error;
using base::Result;
using nlohmann::json;

using base::jsonfields::Member;

Error Mismatch(std::string_view key, std::string_view want) {
  return Error::Wrap("localsettings: ", base::jsonfields::NotA(key, want));
}

// Each reader leaves `out` alone for a missing or null key, as the file's readers always have.
Result<void> ReadBool(const json& obj, std::string_view key, bool& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_boolean()) return Mismatch(key, "a boolean");
  out = v->get<bool>();
  return base::Ok();
}

Result<void> ReadInt(const json& obj, std::string_view key, int64_t& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_number_integer()) return Mismatch(key, "an integer");
  // The library counts unsigned numbers as integers too. 9223372036854775808 is one past INT64_MAX
  // and would turn negative in the int64_t below, so it is refused first.
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
    return Mismatch(key, "an integer in range");
  }
  out = v->get<int64_t>();
  return base::Ok();
}

Result<void> ReadString(const json& obj, std::string_view key, std::string& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return Mismatch(key, "a string");
  out = v->get<std::string>();
  return base::Ok();
}

// Items are appended, so those ahead of a bad one are already in `out` when the error returns;
// ReadSettings then drops its whole result.
Result<void> ReadStrings(const json& obj, std::string_view key, std::vector<std::string>& out) {
  const json* v = Member(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_array()) return Mismatch(key, "a list");
  for (const auto& item : *v) {
    if (!item.is_string()) return Mismatch(key, "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return base::Ok();
}

Result<void> ReadPinned(const json& obj, std::vector<Ref>& out) {
  const json* v = Member(obj, "pinned");
  if (v == nullptr) return base::Ok();
  if (!v->is_array()) return Mismatch("pinned", "a list");
  for (const auto& item : *v) {
    // An entry may be a bare path or an object, and DecodeRef takes both; one bad entry fails the
    // whole list.
    TAVRY_ASSIGN_OR_RETURN(Ref ref, DecodeRef(item, "pinned"));
    out.push_back(std::move(ref));
  }
  return base::Ok();
}

Result<void> ReadNameOrigin(const json& obj, std::optional<NameOrigin>& out) {
  const json* v = Member(obj, "vaultName");
  if (v == nullptr) return base::Ok();
  if (!v->is_object()) return Mismatch("vaultName", "an object");
  // Filled on the side and moved to `out` only when all four fields were read. An empty object
  // still sets `out`, unlike a missing key.
  NameOrigin origin;
  TAVRY_RETURN_IF_ERROR(ReadBool(*v, "own", origin.own));
  TAVRY_RETURN_IF_ERROR(ReadBool(*v, "claim", origin.claim));
  TAVRY_RETURN_IF_ERROR(ReadString(*v, "from", origin.from));
  TAVRY_RETURN_IF_ERROR(ReadString(*v, "folder", origin.folder));
  out = std::move(origin);
  return base::Ok();
}

Result<Settings> ReadSettings(const json& obj) {
  Settings s;
  // A null "settings" counts as none and gives the defaults, whereas a list or a string is an
  // error.
  if (obj.is_null()) return s;
  if (!obj.is_object()) return Mismatch("settings", "an object");
  // The field is assigned only when the key is there, so a key that is absent stays distinct from
  // one that says false.
  if (Member(obj, "plaintextFiles") != nullptr) {
    bool v = false;
    TAVRY_RETURN_IF_ERROR(ReadBool(obj, "plaintextFiles", v));
    s.plaintext_files = v;
  }
  TAVRY_RETURN_IF_ERROR(ReadBool(obj, "historyThin", s.history_thin));
  TAVRY_RETURN_IF_ERROR(ReadInt(obj, "historyDays", s.history_days));
  TAVRY_RETURN_IF_ERROR(ReadPinned(obj, s.pinned));
  TAVRY_RETURN_IF_ERROR(ReadNameOrigin(obj, s.vault_name));
  TAVRY_RETURN_IF_ERROR(ReadString(obj, "notify", s.notify));
  TAVRY_RETURN_IF_ERROR(ReadBool(obj, "attachmentsAlways", s.attachments_always));
  TAVRY_RETURN_IF_ERROR(ReadBool(obj, "prefetchOnMetered", s.prefetch_on_metered));
  TAVRY_RETURN_IF_ERROR(ReadInt(obj, "attachmentDays", s.attachment_days));
  TAVRY_RETURN_IF_ERROR(ReadStrings(obj, "keepNotes", s.keep_notes));
  TAVRY_RETURN_IF_ERROR(ReadStrings(obj, "keepFolders", s.keep_folders));
  return s;
}

}  // namespace

// The string "a.md" becomes a Ref with just that path, an object may give an id, a path or both,
// and null gives an empty Ref.
Result<Ref> DecodeRef(const nlohmann::json& v, std::string_view key) {
  Ref ref;
  if (v.is_string()) {
    ref.path = v.get<std::string>();
    return ref;
  }
  if (v.is_null()) return ref;
  if (!v.is_object()) return Mismatch(key, "a path or an object");
  TAVRY_RETURN_IF_ERROR(ReadString(v, "id", ref.id));
  TAVRY_RETURN_IF_ERROR(ReadString(v, "path", ref.path));
  return ref;
}

void WriteJson(base::JsonWriter& w, const NameOrigin& v) {
  w.BeginObject()
      .FieldUnlessEmpty("own", v.own)
      .FieldUnlessEmpty("claim", v.claim)
      .FieldUnlessEmpty("from", v.from)
      .FieldUnlessEmpty("folder", v.folder)
      .EndObject();
}

void WriteJson(base::JsonWriter& w, const Ref& v) {
  // The id wins: a Ref with both an id and a path is written as the id alone, and its path does
  // not come back on reading. Without an id the bare path string is written, the first form
  // DecodeRef accepts.
  if (v.id.empty()) {
    w.String(v.path);
    return;
  }
  w.BeginObject().Field("id", v.id).EndObject();
}

// A new setting needs its key both here and in ReadSettings, or its value is lost between one save
// and the next load.
void WriteJson(base::JsonWriter& w, const Settings& v) {
  w.BeginObject()
      .FieldUnlessEmpty("plaintextFiles", v.plaintext_files)
      .FieldUnlessEmpty("historyThin", v.history_thin)
      .FieldUnlessEmpty("historyDays", v.history_days)
      .FieldUnlessEmpty("pinned", v.pinned)
      .FieldUnlessEmpty("vaultName", v.vault_name)
      .FieldUnlessEmpty("notify", v.notify)
      .FieldUnlessEmpty("attachmentsAlways", v.attachments_always)
      .FieldUnlessEmpty("prefetchOnMetered", v.prefetch_on_metered)
      .FieldUnlessEmpty("attachmentDays", v.attachment_days)
      .FieldUnlessEmpty("keepNotes", v.keep_notes)
      .FieldUnlessEmpty("keepFolders", v.keep_folders)
      .EndObject();
}

std::string Encode(const Settings& settings) {
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Field("settings", settings).EndObject();
  // Settings hold no floating-point number, so the writer cannot fail.
  return std::move(w.Finish()).value();
}

// Text that is no JSON, or no object at the top, is an error; an object without "settings" gives
// the defaults. Other members, "version" among them, are not looked at.
Result<Settings> Decode(std::string_view text) {
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return Error::New("localsettings: malformed settings file");
  if (!doc.is_object()) return Mismatch("", "an object");
  auto settings = doc.find("settings");
  if (settings == doc.end()) return Settings{};
  return ReadSettings(*settings);
}

}  // namespace tavry::localsettings
