/*
 * Loads and saves small JSON stores. A load reads the text under a size cap, parses it and hands
 * the object to the caller's decoder; apart from a missing file, a failure at any of these steps
 * ends in one place, which logs the reason and renames the file. The result is false both for a
 * missing file and for a refused one, since the caller starts empty either way.
 */
#include "telemetry/state_file.h"

#include "atomicfile/atomicfile.h"
#include "base/clock.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/time_layout.h"

namespace tavry::telemetry {
namespace {

base::Result<std::string> ReadWhole(const std::string& path) {
  // One byte past the limit is asked for, so a file of exactly 64 MiB passes and a longer one
  // shows itself without being read whole.
  TAVRY_ASSIGN_OR_RETURN(std::string text, base::ReadFileHead(path, kMaxStateFileBytes + 1));
  if (text.size() > kMaxStateFileBytes) return base::Error::New("larger than 64 MiB");
  return text;
}

void SetAside(const std::string& path, const base::Error& error) {
  // One log line: a validation failure's text spans two.
  std::string why = error.Text();
  std::replace(why.begin(), why.end(), '\n', ' ');
  std::string stamp = base::FormatTime("20060102T150405.000", base::NowUnixMillis()) + "Z";
  std::string aside = path + ".broken-" + stamp;
  // A name already taken makes the rename fail rather than replace a copy set aside earlier.
  if (auto moved = base::RenameNoReplace(path, aside); !moved.ok()) {
    base::Logf("[telemetry] {}: {}; it could not be set aside: {}", path, why,
               moved.error().Text());
    return;
  }
  base::Logf("[telemetry] {}: {}; set aside as {}, starting empty", path, why,
             base::BasePath(aside));
}

base::Result<void> Take(const std::string& text, const Decode& decode) {
  TAVRY_ASSIGN_OR_RETURN(base::jsonfields::Json object, base::jsonfields::Parse(text));
  return decode(object);
}

}  // namespace

bool LoadStateFile(const std::string& path, const Decode& decode) {
  auto text = ReadWhole(path);
  // Only absence is silent; another read error, such as denied permission, goes on to SetAside.
  if (!text.ok() && base::Is(text.error(), base::ErrNotExist)) return false;
  base::Result<void> taken = text.ok() ? Take(*text, decode) : base::Result<void>(text.error());
  if (taken.ok()) return true;
  SetAside(path, taken.error());
  return false;
}

base::Result<const base::jsonfields::Json*> ReadListMember(const base::jsonfields::Json& o,
                                                           const char* key) {
  const base::jsonfields::Json* list = base::jsonfields::Member(o, key);
  if (list != nullptr && !list->is_array()) return base::jsonfields::NotA(key, "a list");
  return list;
}

base::Result<void> SaveStateFile(const std::string& path, std::string_view text) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(base::DirPath(path), 0755));
  return atomicfile::WriteFile(path, text, 0600);
}

}  // namespace tavry::telemetry
