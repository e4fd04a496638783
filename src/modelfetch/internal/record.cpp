/*
 * Loads and saves a folder's table of verified files as JSON. Reading yields whatever entries are
 * usable and never reports an error. Writing goes to a temporary file that replaces the record
 * only when complete, so a reader sees the old record or the new one.
 */
#include "modelfetch/internal/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/json_writer.h"

namespace tavry::modelfetch::internal {
namespace {

// Far above any real record (a few files), so a damaged or planted file is never read whole.
constexpr size_t kRecordLimit = size_t{1} << 20;

}  // namespace

Record ReadRecord(const std::string& folder) {
  Record out;
  // Asking for one byte past the limit tells a record of exactly the limit, which is accepted,
  // from a larger one.
  auto text = base::ReadFileHead(folder + "/" + kRecordName, kRecordLimit + 1);
  if (!text.ok() || text.value().size() > kRecordLimit) return out;
  // Exceptions are off: malformed text gives a discarded value, which fails the object test below.
  auto doc = nlohmann::json::parse(text.value(), nullptr, false);
  if (!doc.is_object()) return out;
  auto files = doc.find("files");
  if (files == doc.end() || !files->is_object()) return out;
  for (const auto& [name, entry] : files->items()) {
    if (!entry.is_object()) continue;
    RecordEntry e;
    // A missing or mistyped field keeps its default, an empty digest or size 0, and the entry is
    // still listed.
    if (auto d = entry.find("sha256"); d != entry.end() && d->is_string()) e.sha256 = *d;
    if (auto s = entry.find("size"); s != entry.end() && s->is_number_integer()) e.size = *s;
    out[name] = e;
  }
  return out;
}

void WriteRecord(const std::string& folder, const Record& record) {
  base::JsonWriter w;
  w.BeginObject().Key("files").BeginObject();
  for (const auto& [name, entry] : record) {  // a std::map: already in byte order
    w.Key(name).BeginObject().Field("sha256", entry.sha256).Field("size", entry.size).EndObject();
  }
  w.EndObject().EndObject();
  auto text = w.Finish();
  if (!text.ok()) return;
  std::string path = folder + "/" + kRecordName;
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  const std::string& bytes = text.value();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  // The close comes first in the condition so that it runs even after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) ::unlink(tmp.c_str());
}

}  // namespace tavry::modelfetch::internal
