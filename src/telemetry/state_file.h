// The telemetry's own files in the settings folder ("problems.json", "usage.json"): read as
// untrusted and written whole.
//
//   LoadStateFile(path, [&](const Json& o) { return Decode(o, state); });
//   SaveStateFile(path, text);
//
// A file that cannot be read, is larger than kMaxStateFileBytes, is not a JSON object or that
// `decode` refuses is never written over: it is moved aside as "<name>.broken-<UTC time>" with a
// log line naming the file and the reason, and the store starts empty.
//
// Thread safety: the caller keeps one writer per path at a time.
#ifndef TAVRY_TELEMETRY_STATE_FILE_H_
#define TAVRY_TELEMETRY_STATE_FILE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json_fields.h"
#include "base/result.h"

namespace tavry::telemetry {

// Far above what a store ever holds (50 errors and two weeks of agreed reports).
inline constexpr size_t kMaxStateFileBytes = 64u << 20;

// Reads the file's object into the caller's state; an error names what is wrong.
using Decode = std::function<base::Result<void>(const base::jsonfields::Json&)>;

// Whether the file was there and `decode` took it. A missing file answers false silently;
// `decode` may have filled part of its state before it failed, and the caller then starts empty.
bool LoadStateFile(const std::string& path, const Decode& decode);

// The list under `key` of `o`, or nullptr when it is missing or null; a member that is not a list
// fails naming it.
base::Result<const base::jsonfields::Json*> ReadListMember(const base::jsonfields::Json& o,
                                                           const char* key);

// Makes the folder (0755) and replaces the file atomically with mode 0600.
base::Result<void> SaveStateFile(const std::string& path, std::string_view text);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_STATE_FILE_H_
