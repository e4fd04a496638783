#include "modelfetch/internal/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "modelfetch/settings.h"
#include "modelfetch/verdict.h"

namespace tavry::modelfetch::internal {
namespace {

// The open partial with the hash of every byte it holds.
class Partial {
 public:
  explicit Partial(std::string path) : path_(std::move(path)) {}
  ~Partial() {
    if (fd_ >= 0) ::close(fd_);
  }
  Partial(const Partial&) = delete;
  Partial& operator=(const Partial&) = delete;

  // Opens (creating with 0644) and hashes what is there; the position is then at its end.
  base::Result<void> Open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return base::OsError("open", path_, errno);
    std::vector<uint8_t> buf(size_t{1} << 20);
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::OsError("read", path_, errno);
      if (n == 0) return {};
      hash_.Update(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
      present_ += n;
    }
  }

  base::Result<void> Restart() {
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
      return base::OsError("truncate", path_, errno);
    }
    hash_.Reset();
    present_ = 0;
    return {};
  }

  base::Result<void> Append(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return base::OsError("write", path_, errno);
      done += static_cast<size_t>(n);
    }
    hash_.Update(bytes);
    present_ += static_cast<int64_t>(bytes.size());
    return {};
  }

  std::string Digest() { return base::Hex(hash_.Final()); }

  base::Result<void> Deliver(const std::string& to) {
    if (::fsync(fd_) != 0) return base::OsError("sync", path_, errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return base::OsError("close", path_, errno);
    if (std::rename(path_.c_str(), to.c_str()) != 0) {
      return base::OsError2("rename", path_, to, errno);
    }
    return {};
  }

  int64_t present() const { return present_; }

 private:
  std::string path_;
  int fd_ = -1;
  base::Sha256 hash_;
  int64_t present_ = 0;
};

// One GET's body into the partial, in blocks of the copy buffer, with progress reports and
// re-checks of the conditions between blocks.
class BodyCopy {
 public:
  BodyCopy(const base::Context& ctx, const DownloadJob& job, Partial& partial, int64_t limit)
      : ctx_(ctx), job_(job), partial_(partial), limit_(limit) {
    buf_.reserve(static_cast<size_t>(Tunables().copy_buffer));
  }

  // False ends the exchange: the limit is reached or the copy failed (see failure()).
  bool Take(std::string_view piece) {
    while (!piece.empty()) {
      int64_t room = limit_ - received_;
      if (room <= 0) return false;
      size_t space = static_cast<size_t>(Tunables().copy_buffer) - buf_.size();
      size_t n = std::min({piece.size(), space, static_cast<size_t>(room)});
      buf_.append(piece.substr(0, n));
      received_ += static_cast<int64_t>(n);
      piece.remove_prefix(n);
      if (buf_.size() == static_cast<size_t>(Tunables().copy_buffer) && !Flush()) return false;
    }
    return received_ < limit_ || Flush();
  }

  // Writes what is buffered; at the end of a body (or after a transport failure, so that the
  // partial keeps every byte that arrived) it also reports progress.
  void Finish() {
    Flush();
    if (job_.report) job_.report(partial_.present());
  }

  const std::optional<base::Error>& failure() const { return failure_; }
  int64_t copied() const { return copied_; }

 private:
  bool Flush() {
    if (failure_) return false;
    if (buf_.empty()) return true;
    if (auto w = partial_.Append(buf_); !w.ok()) {
      failure_ = w.error();
      return false;
    }
    copied_ += static_cast<int64_t>(buf_.size());
    since_report_ += static_cast<int64_t>(buf_.size());
    since_check_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
    if (since_report_ >= Tunables().progress_every) {
      since_report_ = 0;
      if (job_.report) job_.report(partial_.present());
    }
    if (since_check_ >= Tunables().check_every) {
      since_check_ = 0;
      if (auto wait = Recheck()) {
        if (job_.report) job_.report(partial_.present());
        failure_ = *wait;
        return false;
      }
    }
    if (ctx_.Done()) {
      failure_ = ctx_.Cause();
      return false;
    }
    return true;
  }

  std::optional<base::Error> Recheck() const {
    if (job_.conditions == nullptr || !*job_.conditions) return std::nullopt;
    Conditions now = (*job_.conditions)();
    bool no_space = now.free >= 0 && now.free < Tunables().keep_free;
    bool metered_stop = now.metered && !job_.allow;
    if (!no_space && !metered_stop) return std::nullopt;
    return WaitErrorOf(Verdict{
        .need = 0, .free = now.free, .no_space = no_space, .large = false, .metered = now.metered});
  }

  const base::Context& ctx_;
  const DownloadJob& job_;
  Partial& partial_;
  int64_t limit_;
  std::string buf_;
  int64_t received_ = 0;
  int64_t copied_ = 0;
  int64_t since_report_ = 0;
  int64_t since_check_ = 0;
  std::optional<base::Error> failure_;
};

// "bytes N-..." for the `n` bytes present.
bool RangeStartsAt(std::string_view content_range, int64_t n) {
  std::string want = fmt::format("bytes {}-", n);
  return content_range.substr(0, want.size()) == want;
}

enum class Answer { kTake, kRestart, kRefused };

Answer Judge(const Reply& r, int64_t present) {
  if (present > 0) {
    // A range from elsewhere than the bytes present would only fail at the digest.
    if (r.status == 206)
      return RangeStartsAt(r.content_range, present) ? Answer::kTake : Answer::kRestart;
    if (r.status == 200 || r.status == 416) return Answer::kRestart;
    return Answer::kRefused;
  }
  return r.status == 200 ? Answer::kTake : Answer::kRefused;
}

}  // namespace

base::Result<void> Download(const base::Context& ctx, Client& client, const DownloadJob& job) {
  Partial partial(job.path + ".partial");
  TAVRY_RETURN_IF_ERROR(partial.Open());
  int64_t target = job.file->size > 0 ? job.file->size : Tunables().undeclared_limit;
  if (partial.present() > target) TAVRY_RETURN_IF_ERROR(partial.Restart());
  while (partial.present() < target) {
    int64_t n = partial.present();
    Request req{"GET", job.url, {}};
    if (n > 0)
      req.headers = {{"Range", fmt::format("bytes={}-", n)}, {"Accept-Encoding", "identity"}};
    Answer answer = Answer::kRefused;
    std::string status_text;
    BodyCopy copy(ctx, job, partial, target - n + 1);
    auto failed = client.Do(
        ctx, req,
        [&](const Reply& r) {
          answer = Judge(r, n);
          status_text = r.status_text;
          return answer == Answer::kTake;
        },
        [&](std::string_view piece) { return copy.Take(piece); });
    if (failed && answer != Answer::kTake) return *failed;
    if (answer == Answer::kRefused) {
      return base::Error::New(fmt::format("modelfetch: {}: {}", job.url, status_text));
    }
    if (answer == Answer::kRestart) {
      TAVRY_RETURN_IF_ERROR(partial.Restart());
      continue;
    }
    copy.Finish();
    if (copy.failure()) return *copy.failure();
    if (failed) return *failed;
    if (n + copy.copied() <= target) break;
    TAVRY_RETURN_IF_ERROR(partial.Restart());
    return base::Error::New(
        fmt::format("modelfetch: {}: larger than the artifact declares", job.url));
  }
  std::string got = partial.Digest();
  if (got != job.file->sha256) {
    TAVRY_RETURN_IF_ERROR(partial.Restart());
    return base::Error::New(fmt::format("modelfetch: {}: digest {}, want {}", job.url,
                                        got.substr(0, 16), job.file->sha256.substr(0, 16)));
  }
  return partial.Deliver(job.path);
}

}  // namespace tavry::modelfetch::internal
