/*
 * Writes, reads and deletes a small JSON state file holding the two paths of a move. The functions
 * share one file name, so the vault has a single record. The reader checks the stored paths again,
 * and deletes a record that fails.
 */
#include "vault/move_intent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vault/vault.h"

namespace tavry::vault {
namespace {

constexpr char kIntentFile[] = "move-intent.json";

// Makes the removal of a name in `dir` durable; without it a power cut could bring the deleted
// record back. Best effort: errors are ignored.
void SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

base::Result<void> RecordMoveIntent(const Vault& v, const MoveIntent& intent) {
  const nlohmann::json j = {{"from", intent.from}, {"to", intent.to}};
  return v.WriteState(kIntentFile, j.dump(), 0600);
}

void ClearMoveIntent(const Vault& v) {
  auto path = v.StatePath(kIntentFile);
  if (!path.ok()) return;
  if (unlink(path->c_str()) != 0) {
    if (errno != ENOENT) {
      base::Logf("[vault] the record of a finished move could not be removed: {}",
                 std::strerror(errno));
    }
    return;
  }
  SyncFolder(base::DirPath(*path));
}

std::optional<MoveIntent> ReadMoveIntent(const Vault& v) {
  auto text = v.ReadState(kIntentFile);
  if (!text.ok()) {
    if (!base::Is(text.error(), base::ErrNotExist)) {
      base::Logf("[vault] the record of an interrupted move could not be read: {}",
                 text.error().Text());
    }
    // Unlike a malformed record, an unreadable one stays on disk.
    return std::nullopt;
  }
  // With exceptions off, bad JSON gives a discarded value; is_object() is then false and the
  // record is dropped below.
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_object() && j.contains("from") && j.contains("to") && j["from"].is_string() &&
      j["to"].is_string()) {
    MoveIntent intent{j["from"].get<std::string>(), j["to"].get<std::string>()};
    auto from = v.Confined(intent.from);
    auto to = v.Confined(intent.to);
    // The forms Confined returns are compared, so two spellings of one path are refused too.
    if (from.ok() && to.ok() && !from->empty() && !to->empty() && *from != *to) {
      return MoveIntent{*from, *to};
    }
  }
  base::Log("[vault] the record of an interrupted move is malformed and was dropped");
  ClearMoveIntent(v);
  return std::nullopt;
}

}  // namespace tavry::vault
