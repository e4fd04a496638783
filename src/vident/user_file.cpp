/*
 * Turns a user's roots into JSON file text and back, with the roots either in clear or sealed
 * under the key from atrest. Writing starts from NewUserFile or FileFor and ends in Marshal;
 * reading runs Decode, then Unseal when the mode calls for it, then the size checks and merging in
 * ParseRoots. LoadOrCreate joins the two and makes a new root when the file does not exist. A bad
 * mode or missing key is reported as ErrProtected, bad contents as ErrUnreadable.
 */
#include <fmt/format.h>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/os_error.h"
#include "base/quote.h"
#include "vident/roots.h"

namespace tavry::vident {
namespace {

using base::jsonfields::Json;
// Marshal seals and Unseal opens with this one label, so a change here touches files already on
// disk as well as new ones.
constexpr std::string_view kSealLabel = "tavry/user-root/v1";

base::Error Protected(std::string_view detail) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrProtected.Text(), detail), ErrProtected);
}
// Carries the cause as well as ErrProtected, so ErrNoKey from Unseal stays in the error and not
// just in its text.
base::Error ProtectedBy(const base::Error& cause) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrProtected.Text(), cause.Text()),
                               ErrProtected, cause);
}
base::Error Unreadable(std::string_view detail) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrUnreadable.Text(), detail), ErrUnreadable);
}

// Shared by the sealed and the clear JSON in Marshal, so ReadEntries can read either. The writer
// must be inside an open object, since this starts with a key.
void WriteEntries(base::JsonWriter& w, const std::vector<RootEntry>& entries) {
  w.Key("roots").BeginArray();
  for (const RootEntry& e : entries) {
    w.BeginObject().Key("root").Bytes(e.root).Field("createdAt", e.created_at).EndObject();
  }
  w.EndArray();
}

// Does not check the length: a sealed file has no outer root, so ParseRoots checks it once the
// real one is in place.
base::Result<base::SecretBytes> ReadRoot(const Json& obj) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, base::jsonfields::ReadBase64(obj, "root"));
  base::SecretBytes root = base::ToSecret(bytes);
  // The decoded bytes sit in an ordinary vector, which would leave the root behind in freed
  // memory.
  base::Wipe(bytes.data(), bytes.size());
  return root;
}

base::Result<std::vector<RootEntry>> ReadEntries(const Json& obj) {
  std::vector<RootEntry> out;
  auto it = obj.find("roots");
  // Marshal leaves the key out when there are no entries, so a missing list means an empty one.
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return base::Error::New("\"roots\" is not a list");
  for (const Json& item : *it) {
    if (!item.is_object()) return base::Error::New("\"roots\" holds something other than a root");
    RootEntry e;
    TAVRY_ASSIGN_OR_RETURN(e.root, ReadRoot(item));
    TAVRY_ASSIGN_OR_RETURN(e.created_at, base::jsonfields::ReadInt(item, "createdAt"));
    out.push_back(std::move(e));
  }
  return out;
}

// Checks the shape of the JSON only. Judging the mode and the root's length is left to ParseRoots,
// which also turns these plain errors into ErrUnreadable.
base::Result<UserFile> Decode(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(bytes));
  UserFile f;
  TAVRY_ASSIGN_OR_RETURN(f.version, base::jsonfields::ReadInt(o, "version"));
  // Without this object the mode stays empty, which ParseRoots treats like kModeNone.
  if (auto p = o.find("protection"); p != o.end() && !p->is_null()) {
    if (!p->is_object()) return base::Error::New("\"protection\" is not an object");
    TAVRY_ASSIGN_OR_RETURN(f.protection.mode, base::jsonfields::ReadString(*p, "mode"));
    TAVRY_ASSIGN_OR_RETURN(f.protection.salt, base::jsonfields::ReadBase64(*p, "salt"));
  }
  TAVRY_ASSIGN_OR_RETURN(f.root, ReadRoot(o));
  TAVRY_ASSIGN_OR_RETURN(f.created_at, base::jsonfields::ReadInt(o, "createdAt"));
  TAVRY_ASSIGN_OR_RETURN(f.roots, ReadEntries(o));
  TAVRY_ASSIGN_OR_RETURN(f.warning, base::jsonfields::ReadString(o, "warning"));
  TAVRY_ASSIGN_OR_RETURN(f.sealed, base::jsonfields::ReadBase64(o, "sealed"));
  return f;
}

// Opens the sealed roots into `f`.
base::Result<void> Unseal(UserFile& f) {
  std::optional<base::Key32> key = atrest::Key();
  if (!key) return ProtectedBy(atrest::ErrNoKey);
  auto plain = atrest::Open(kSealLabel, f.sealed, *key);
  if (!plain.ok()) return ProtectedBy(plain.error());
  auto inner = base::jsonfields::Parse(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!inner.ok()) return Unreadable(inner.error().Text());
  // Both reads finish before either result is checked, so the wipe below also runs when one of
  // them fails. Returning early here would leave the root's base64 text in the parsed JSON.
  auto root = ReadRoot(*inner);
  auto entries = ReadEntries(*inner);
  base::jsonfields::WipeStrings(*inner);
  if (!root.ok()) return Unreadable(root.error().Text());
  if (!entries.ok()) return Unreadable(entries.error().Text());
  // Replaces whatever the outer object held under these names. Version and creation time still
  // come from the outer object, as the sealed part has neither.
  f.root = std::move(*root);
  f.roots = std::move(*entries);
  return base::Ok();
}

}  // namespace

base::Result<Root> NewRoot() {
  Root root;
  base::RandomBytes(root.mutable_span());
  return root;
}

UserFile NewUserFile(const Root& root) {
  UserFile f;
  f.version = 1;
  f.protection.mode = atrest::Mode();
  f.protection.salt = atrest::Salt();
  f.root = base::ToSecret(root);
  f.created_at = base::NowUnixMillis();
  f.warning = std::string(kWarning);
  return f;
}

UserFile FileFor(const Roots& roots) {
  UserFile f = NewUserFile(roots.Primary());
  std::vector<RootEntry> entries = roots.Entries();
  // Needs at least one entry. The first entry's time replaces the current time set by NewUserFile.
  f.created_at = entries.front().created_at;
  f.roots = std::move(entries);
  return f;
}

base::Result<std::string> Marshal(const UserFile& in) {
  // Works on a copy, because the mode and salt are filled in and the clear roots removed below;
  // the caller's file keeps its roots.
  UserFile f = in;
  std::string& mode = f.protection.mode;
  // Comes first so that the passphrase and validity checks see the real mode and not an empty one.
  // A salt already present is kept.
  if (mode.empty()) mode = atrest::kModeNone;
  if (atrest::NeedsPassphrase(mode) && f.protection.salt.empty())
    f.protection.salt = atrest::Salt();
  if (!atrest::Valid(mode)) return Protected("mode " + base::Quote(mode));
  if (mode == atrest::kModeNone) {
    // The roots are written in clear in this mode, so an older sealed copy must not go out beside
    // them.
    f.sealed.clear();
  } else {
    std::optional<base::Key32> key = atrest::Key();
    if (!key) return Protected("writing the identity in mode " + base::Quote(mode));
    base::JsonWriter inner;
    // Only the roots and their entries are sealed. Mode and salt stay outside, since the mode has
    // to be read before anything can be opened.
    inner.BeginObject().Key("root").Bytes(f.root);
    if (!f.roots.empty()) WriteEntries(inner, f.roots);
    inner.EndObject();
    std::string plain = inner.Finish().value();  // no numbers that could fail
    auto sealed = atrest::Seal(kSealLabel, base::Bytes(plain), *key);
    // Wiped before the result is checked, so the clear text does not outlive a failed seal.
    base::Wipe(plain.data(), plain.size());
    if (!sealed.ok()) return sealed.error();
    f.sealed = std::move(*sealed);
    // The outer object below writes these fields when they are not empty, so clearing them is what
    // keeps the roots out of the clear part.
    f.root.clear();
    f.roots.clear();
  }
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", f.version);
  w.Key("protection").BeginObject().Field("mode", mode);
  if (!f.protection.salt.empty()) w.Key("salt").Bytes(f.protection.salt);
  w.EndObject();
  if (!f.root.empty()) w.Key("root").Bytes(f.root);
  w.Field("createdAt", f.created_at);
  if (!f.roots.empty()) WriteEntries(w, f.roots);
  w.FieldUnlessEmpty("warning", f.warning);
  if (!f.sealed.empty()) w.Key("sealed").Bytes(f.sealed);
  w.EndObject();
  return w.Finish().value();  // no numbers that could fail
}

base::Result<ParsedRoots> ParseRoots(std::string_view bytes) {
  auto decoded = Decode(bytes);
  if (!decoded.ok()) return Unreadable(decoded.error().Text());
  UserFile f = std::move(*decoded);
  const std::string& mode = f.protection.mode;
  if (!mode.empty() && mode != atrest::kModeNone) {
    if (!atrest::Valid(mode)) return Protected("mode " + base::Quote(mode));
    TAVRY_RETURN_IF_ERROR(Unseal(f));
  }
  // Must follow Unseal, which is what fills in the root of a sealed file.
  if (f.root.size() != 32)
    return Unreadable(fmt::format("root is {} bytes, want 32", f.root.size()));
  std::vector<RootEntry> list = {{f.root, f.created_at}};
  for (const RootEntry& e : f.roots) {
    if (e.root.size() != 32) {
      return Unreadable(fmt::format("a root is {} bytes, want 32", e.root.size()));
    }
    // An entry equal to the main root is folded into it with the earlier time: a root dated 500
    // and an equal entry dated 300 give one entry dated 300. Both sizes are known to be 32 here,
    // which the three-iterator comparison relies on.
    if (std::equal(e.root.begin(), e.root.end(), f.root.begin())) {
      list[0].created_at = std::min(list[0].created_at, e.created_at);
    } else {
      list.push_back(e);
    }
  }
  return ParsedRoots{RootsOf(std::move(list)), std::move(f)};
}

base::Result<Root> Parse(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(ParsedRoots parsed, ParseRoots(bytes));
  return parsed.roots.Primary();
}

base::Result<Loaded> LoadOrCreate(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data.ok()) {
    // Only a missing file may lead to a new root. Any other failure, such as denied access, could
    // hide an existing identity that the write below would replace.
    if (!base::Is(data.error(), base::ErrNotExist)) {
      return base::Error::Wrap(fmt::format("vident: reading {} (not overwriting it): ", path),
                               data.error());
    }
    TAVRY_ASSIGN_OR_RETURN(Root root, NewRoot());
    TAVRY_ASSIGN_OR_RETURN(std::string bytes, Marshal(NewUserFile(root)));
    auto written = atomicfile::WriteFile(path, bytes, 0600);
    if (!written.ok()) {
      return base::Error::Wrap(fmt::format("vident: writing {}: ", path), written.error());
    }
    // Reached only after the write succeeded, so a caller does not get a new root that was not
    // stored. The flag tells it the root is new.
    return Loaded{root, true};
  }
  auto parsed = Parse(*data);
  // Wiped before the result is checked, because the text may hold the root in clear even when
  // parsing fails.
  base::Wipe(data->data(), data->size());
  if (!parsed.ok()) return parsed.error();
  return Loaded{*parsed, false};
}

}  // namespace tavry::vident
