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
constexpr std::string_view kSealLabel = "tavry/user-root/v1";

base::Error Protected(std::string_view detail) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrProtected.Text(), detail), ErrProtected);
}
base::Error ProtectedBy(const base::Error& cause) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrProtected.Text(), cause.Text()),
                               ErrProtected, cause);
}
base::Error Unreadable(std::string_view detail) {
  return base::Error::WrapText(fmt::format("{}: {}", ErrUnreadable.Text(), detail), ErrUnreadable);
}

void WriteEntries(base::JsonWriter& w, const std::vector<RootEntry>& entries) {
  w.Key("roots").BeginArray();
  for (const RootEntry& e : entries) {
    w.BeginObject().Key("root").Bytes(e.Root).Field("createdAt", e.CreatedAt).EndObject();
  }
  w.EndArray();
}

base::Result<base::SecretBytes> ReadRoot(const Json& obj) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, base::jsonfields::ReadBase64(obj, "root"));
  base::SecretBytes root = base::ToSecret(bytes);
  base::Wipe(bytes.data(), bytes.size());
  return root;
}

base::Result<std::vector<RootEntry>> ReadEntries(const Json& obj) {
  std::vector<RootEntry> out;
  auto it = obj.find("roots");
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return base::Error::New("\"roots\" is not a list");
  for (const Json& item : *it) {
    if (!item.is_object()) return base::Error::New("\"roots\" holds something other than a root");
    RootEntry e;
    TAVRY_ASSIGN_OR_RETURN(e.Root, ReadRoot(item));
    TAVRY_ASSIGN_OR_RETURN(e.CreatedAt, base::jsonfields::ReadInt(item, "createdAt"));
    out.push_back(std::move(e));
  }
  return out;
}

base::Result<UserFile> Decode(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(Json o, base::jsonfields::Parse(bytes));
  UserFile f;
  TAVRY_ASSIGN_OR_RETURN(f.Version, base::jsonfields::ReadInt(o, "version"));
  if (auto p = o.find("protection"); p != o.end() && !p->is_null()) {
    if (!p->is_object()) return base::Error::New("\"protection\" is not an object");
    TAVRY_ASSIGN_OR_RETURN(f.Protection.Mode, base::jsonfields::ReadString(*p, "mode"));
    TAVRY_ASSIGN_OR_RETURN(f.Protection.Salt, base::jsonfields::ReadBase64(*p, "salt"));
  }
  TAVRY_ASSIGN_OR_RETURN(f.Root, ReadRoot(o));
  TAVRY_ASSIGN_OR_RETURN(f.CreatedAt, base::jsonfields::ReadInt(o, "createdAt"));
  TAVRY_ASSIGN_OR_RETURN(f.Roots, ReadEntries(o));
  TAVRY_ASSIGN_OR_RETURN(f.Warning, base::jsonfields::ReadString(o, "warning"));
  TAVRY_ASSIGN_OR_RETURN(f.Sealed, base::jsonfields::ReadBase64(o, "sealed"));
  return f;
}

// Opens the sealed roots into `f`.
base::Result<void> Unseal(UserFile& f) {
  std::optional<base::Key32> key = atrest::Key();
  if (!key) return ProtectedBy(atrest::ErrNoKey);
  auto plain = atrest::Open(kSealLabel, f.Sealed, *key);
  if (!plain.ok()) return ProtectedBy(plain.error());
  auto inner = base::jsonfields::Parse(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!inner.ok()) return Unreadable(inner.error().Text());
  auto root = ReadRoot(*inner);
  auto entries = ReadEntries(*inner);
  base::jsonfields::WipeStrings(*inner);
  if (!root.ok()) return Unreadable(root.error().Text());
  if (!entries.ok()) return Unreadable(entries.error().Text());
  f.Root = std::move(*root);
  f.Roots = std::move(*entries);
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
  f.Version = 1;
  f.Protection.Mode = atrest::Mode();
  f.Protection.Salt = atrest::Salt();
  f.Root = base::ToSecret(root);
  f.CreatedAt = base::NowUnixMillis();
  f.Warning = std::string(kWarning);
  return f;
}

UserFile FileFor(const Roots& roots) {
  UserFile f = NewUserFile(roots.Primary());
  std::vector<RootEntry> entries = roots.Entries();
  f.CreatedAt = entries.front().CreatedAt;
  f.Roots = std::move(entries);
  return f;
}

base::Result<std::string> Marshal(const UserFile& in) {
  UserFile f = in;
  std::string& mode = f.Protection.Mode;
  if (mode.empty()) mode = atrest::kModeNone;
  if (atrest::NeedsPassphrase(mode) && f.Protection.Salt.empty())
    f.Protection.Salt = atrest::Salt();
  if (!atrest::Valid(mode)) return Protected("mode " + base::Quote(mode));
  if (mode == atrest::kModeNone) {
    f.Sealed.clear();
  } else {
    std::optional<base::Key32> key = atrest::Key();
    if (!key) return Protected("writing the identity in mode " + base::Quote(mode));
    base::JsonWriter inner;
    inner.BeginObject().Key("root").Bytes(f.Root);
    if (!f.Roots.empty()) WriteEntries(inner, f.Roots);
    inner.EndObject();
    std::string plain = inner.Finish().value();  // no numbers that could fail
    auto sealed = atrest::Seal(kSealLabel, base::Bytes(plain), *key);
    base::Wipe(plain.data(), plain.size());
    if (!sealed.ok()) return sealed.error();
    f.Sealed = std::move(*sealed);
    f.Root.clear();
    f.Roots.clear();
  }
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", f.Version);
  w.Key("protection").BeginObject().Field("mode", mode);
  if (!f.Protection.Salt.empty()) w.Key("salt").Bytes(f.Protection.Salt);
  w.EndObject();
  if (!f.Root.empty()) w.Key("root").Bytes(f.Root);
  w.Field("createdAt", f.CreatedAt);
  if (!f.Roots.empty()) WriteEntries(w, f.Roots);
  w.FieldUnlessEmpty("warning", f.Warning);
  if (!f.Sealed.empty()) w.Key("sealed").Bytes(f.Sealed);
  w.EndObject();
  return w.Finish().value();  // no numbers that could fail
}

base::Result<ParsedRoots> ParseRoots(std::string_view bytes) {
  auto decoded = Decode(bytes);
  if (!decoded.ok()) return Unreadable(decoded.error().Text());
  UserFile f = std::move(*decoded);
  const std::string& mode = f.Protection.Mode;
  if (!mode.empty() && mode != atrest::kModeNone) {
    if (!atrest::Valid(mode)) return Protected("mode " + base::Quote(mode));
    TAVRY_RETURN_IF_ERROR(Unseal(f));
  }
  if (f.Root.size() != 32)
    return Unreadable(fmt::format("root is {} bytes, want 32", f.Root.size()));
  std::vector<RootEntry> list = {{f.Root, f.CreatedAt}};
  for (const RootEntry& e : f.Roots) {
    if (e.Root.size() != 32) {
      return Unreadable(fmt::format("a root is {} bytes, want 32", e.Root.size()));
    }
    if (std::equal(e.Root.begin(), e.Root.end(), f.Root.begin())) {
      list[0].CreatedAt = std::min(list[0].CreatedAt, e.CreatedAt);
    } else {
      list.push_back(e);
    }
  }
  return ParsedRoots{rootsOf(std::move(list)), std::move(f)};
}

base::Result<Root> Parse(std::string_view bytes) {
  TAVRY_ASSIGN_OR_RETURN(ParsedRoots parsed, ParseRoots(bytes));
  return parsed.roots.Primary();
}

base::Result<Loaded> LoadOrCreate(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data.ok()) {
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
    return Loaded{root, true};
  }
  auto parsed = Parse(*data);
  base::Wipe(data->data(), data->size());
  if (!parsed.ok()) return parsed.error();
  return Loaded{*parsed, false};
}

}  // namespace tavry::vident
