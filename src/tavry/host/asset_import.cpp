/*
 * Turns files on disk into attachments by checking, sniffing and streaming each into the vault's
 * store or its folder. ImportAssets takes a list and calls ImportAsset for each path, which opens
 * the file, reads its head and wraps descriptor and head in one seekable stream for StoreAsset.
 * The stream can report only an end of data to its reader, so its limit and error flags have to be
 * looked at after storing, before the result is trusted.
 */
#include "tavry/host/asset_import.h"

#include <absl/cleanup/cleanup.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <streambuf>

#include "base/beneath_fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "mediasniff/sniff.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "tavry/host/vault_service.h"
#include "vault/assets.h"

namespace tavry {
namespace {

// A file read through a buffer of 64 KiB from its first byte (a 4 KiB one made the store's two
// passes over a large file a fifth slower), the first bytes already read
// for sniffing; it ends at kMaxImportedFile, noting whether the file went on past it.
class FileStream : public std::streambuf {
 public:
  // The descriptor must already stand just past head, since read_ starts at the head's size and
  // the next read carries on from there.
  FileStream(int fd, std::string head) : fd_(fd), head_(std::move(head)), read_(head_.size()) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }
  bool over() const { return over_; }
  int error() const { return err_; }

 protected:
  // The store reads an attachment twice (its hash, then its bytes), from where it began.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // read_ is the file offset of the buffer's end, so the unread bytes are taken off. With a head
    // of 20 bytes and one full read of 65536, read_ is 65556; with 100 bytes unread the position
    // is 65456.
    const int64_t at = read_ - (egptr() - gptr());
    if (dir == std::ios_base::cur) off += at;
    if (dir == std::ios_base::end || off < 0) return pos_type(off_type(-1));
    return seekpos(pos_type(off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const auto to = static_cast<int64_t>(off_type(pos));
    const auto held = static_cast<int64_t>(head_.size());
    // The head stays in memory, so a seek into it puts the descriptor at the head's end: seeking
    // to 0 with a 20-byte head leaves the descriptor at 20, where the next underflow reads.
    if (to < 0 || ::lseek(fd_, std::max(to, held), SEEK_SET) < 0) return pos_type(off_type(-1));
    // A new pass may read again and will find the limit by itself. err_ is kept, so a failed read
    // also ends later passes and is still there for ImportAsset to see.
    over_ = false;
    if (to <= held) {
      setg(head_.data(), head_.data() + to, head_.data() + held);
      read_ = held;
    } else {
      setg(buf_.data(), buf_.data(), buf_.data());
      read_ = to;
    }
    return pos;
  }
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (err_ != 0 || over_) return traits_type::eof();
    ssize_t n;
    do {
      n = ::read(fd_, buf_.data(), buf_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) err_ = errno;
    if (n <= 0) return traits_type::eof();
    read_ += n;
    // A file of exactly 536870912 bytes passes; one byte more sets over_, and the chunk that
    // crossed the limit is withheld whole.
    if (read_ > kMaxImportedFile) {
      over_ = true;
      return traits_type::eof();
    }
    setg(buf_.data(), buf_.data(), buf_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  const int fd_;
  std::string head_;
  int64_t read_;
  std::array<char, 64 * 1024> buf_;
  bool over_ = false;
  int err_ = 0;
};

base::Error OverLimit(const std::string& path, int64_t size) {
  return base::Error::New(
      fmt::format("{} is {} bytes, over the {} limit", path, size, kMaxImportedFile));
}

// Up to the sniffer's bytes from the start of the file.
base::Result<std::string> Head(int fd, const std::string& path) {
  std::string head(mediasniff::kSniffBytes, '\0');
  size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the head is full or the
  // file ends. A short file gives a short head, an empty file an empty one.
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::OsError("read", path, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

}  // namespace

base::Result<StoredAsset> StoreAsset(vault::Vault& v, reconcile::Coordinator* coord,
                                     const std::string& name, std::istream& in) {
  if (coord != nullptr && !coord->plain_files().PlainFiles()) {
    TAVRY_ASSIGN_OR_RETURN(std::string ref, coord->assets().ImportEmbed(name, in, ""));
    return StoredAsset{.target = std::move(ref), .path = ""};
  }
  TAVRY_ASSIGN_OR_RETURN(std::string path, v.assets().WriteAssetFrom(name, in));
  if (coord == nullptr) return StoredAsset{.target = path, .path = path};
  // The import goes by the path the write returned, not by name, because a taken name is stored
  // under another one.
  TAVRY_ASSIGN_OR_RETURN(std::string ref, coord->assets().ImportEmbedAt(path));
  return StoredAsset{.target = std::move(ref), .path = std::move(path)};
}

base::Result<StoredAsset> ImportAsset(vault::Vault& v, reconcile::Coordinator* coord,
                                      const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::OsError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return StoredAsset{};
  // Refuses a large file before it is opened. The size can still change afterwards, which is why
  // the stream counts bytes too.
  if (st.st_size > kMaxImportedFile) return OverLimit(path, st.st_size);
  // Without blocking: a FIFO put where the file was must not hang the import.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::OsError("open", path, errno);
  absl::Cleanup close_fd = [fd] { ::close(fd); };
  // Asked again of the open descriptor, because the path may have come to name something else
  // since the first stat.
  if (::fstat(fd, &st) != 0) return base::OsError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return StoredAsset{};
  if (!S_ISREG(st.st_mode)) return base::Error::New(path + " is not a regular file");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  TAVRY_ASSIGN_OR_RETURN(std::string head, Head(fd, path));
  if (!mediasniff::IsEmbeddable(head, path)) return StoredAsset{};
  FileStream buf(fd, std::move(head));
  std::istream in(&buf);
  base::Result<StoredAsset> stored = StoreAsset(v, coord, base::BasePath(path), in);
  // Checked before the store's own result: a read error or the limit looks like a normal end of
  // file to the store, which may then report success for a partial copy.
  if (buf.error() == 0 && !buf.over()) return stored;
  // A copy cut short is no copy of the file.
  if (stored.ok() && !stored->path.empty()) (void)base::RemoveBeneath(v.Root(), stored->path);
  // The true size is unknown here, only that it passed the limit, so the smallest such size is
  // reported: 536870913.
  if (buf.over()) return OverLimit(path, kMaxImportedFile + 1);
  return base::OsError("read", path, buf.error());
}

// The casts drop the fraction towards zero: 12.9 becomes 12 and -0.5 becomes 0.
appshell::Json ToJson(const std::vector<DroppedAsset>& assets, double x, double y) {
  appshell::Json list = appshell::Json::array();
  for (const DroppedAsset& a : assets) list.push_back({{"target", a.target}, {"name", a.name}});
  return {{"assets", list}, {"x", static_cast<int64_t>(x)}, {"y", static_cast<int64_t>(y)}};
}

std::vector<DroppedAsset> ImportAssets(VaultService& svc, const HostCall& call,
                                       const std::vector<std::string>& paths) {
  RuntimePtr rt = svc.Rt(call);
  if (rt == nullptr) return {};
  auto coord = svc.AssetCoordinator(WithRuntime(call, rt));
  if (!coord.ok()) {
    base::Logf("file drop: {}", coord.error().Text());
    return {};
  }
  std::vector<DroppedAsset> imported;
  for (const std::string& path : paths) {
    base::Result<StoredAsset> got = ImportAsset(*rt->v, coord->get(), path);
    if (!got.ok()) {
      base::Logf("file drop: {}", got.error().Text());
      continue;
    }
    // An empty target marks a skipped folder or unsuitable content, which is left out without a
    // log line, unlike a failure.
    if (!got->target.empty()) imported.push_back({got->target, base::BasePath(path)});
  }
  return imported;
}

}  // namespace tavry
