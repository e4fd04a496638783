/*
 * Answers whether a file has a given digest, from a process-wide cache when size and modification
 * time are unchanged, else by hashing. Verified fills the cache after a match, and
 * RememberVerified fills it without hashing.
 */
#include "modelfetch/internal/verified.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"

namespace tavry::modelfetch::internal {
namespace {

struct Seen {
  int64_t size = 0;
  int64_t mtime_sec = 0;
  int64_t mtime_nsec = 0;
  std::string sha256;
};

std::mutex cache_mu;
// Callers hold cache_mu for as long as they use the returned map.
std::map<std::string, Seen>& Cache() {
  static std::map<std::string, Seen> cache;
  return cache;
}
std::atomic<int64_t> files_hashed{0};

// Leaves the digest empty for the caller to fill in; anything but a regular file gives none.
std::optional<Seen> StatOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Seen{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, {}};
}

bool SameFile(const Seen& a, const Seen& b) {
  return a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

}  // namespace

std::optional<std::string> HashFile(const std::string& path) {
  // Counted before the open, so a file that cannot be opened counts too.
  files_hashed.fetch_add(1, std::memory_order_relaxed);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  base::Sha256 h;
  std::vector<uint8_t> buf(size_t{1} << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    h.Update(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  auto digest = h.Final();
  return base::Hex(digest);
}

bool Verified(const std::string& path, const std::string& sha256) {
  // Taken before hashing: if the file changes meanwhile, the cached stamp is the older one, and
  // the next call sees a difference and hashes again.
  auto now = StatOf(path);
  if (!now) return false;
  {
    std::lock_guard lock(cache_mu);
    auto it = Cache().find(path);
    if (it != Cache().end() && SameFile(it->second, *now) && it->second.sha256 == sha256) {
      return true;
    }
  }
  // The lock is released by now, so two callers may hash the same file at once; both would store
  // the same kind of entry.
  auto got = HashFile(path);
  if (!got || *got != sha256) return false;
  now->sha256 = sha256;
  std::lock_guard lock(cache_mu);
  Cache()[path] = *now;
  return true;
}

void RememberVerified(const std::string& path, const std::string& sha256) {
  auto now = StatOf(path);
  if (!now) return;
  now->sha256 = sha256;
  std::lock_guard lock(cache_mu);
  Cache()[path] = *now;
}

int64_t FilesHashed() { return files_hashed.load(std::memory_order_relaxed); }

}  // namespace tavry::modelfetch::internal
