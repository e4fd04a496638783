/*
 * Fetches one file by GET into a Partial, checks its digest and delivers it. Judge decides from
 * status and range whether the body continues the bytes present, and BodyCopy cuts the accepted
 * body into blocks for Partial::Append. Download loops only to ask again from zero after a resume
 * was not honoured. The digest is compared after the lanes have drained, and just a match reaches
 * Deliver.
 */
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
#include "modelfetch/internal/partial.h"
#include "modelfetch/settings.h"
#include "modelfetch/verdict.h"

namespace tavry::modelfetch::internal {
namespace {

// One GET's body into the partial, in blocks of the copy buffer, with progress reports and
// re-checks of the conditions between blocks.
class BodyCopy {
 public:
  // Holds references to the context, job and partial, so these must outlive the copy.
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
      // The smallest of piece, buffer space and limit decides. A full buffer is flushed before the
      // next pass, so with a positive copy_buffer each pass consumes at least one byte.
      size_t n = std::min({piece.size(), space, static_cast<size_t>(room)});
      buf_.append(piece.substr(0, n));
      received_ += static_cast<int64_t>(n);
      piece.remove_prefix(n);
      if (buf_.size() == static_cast<size_t>(Tunables().copy_buffer) && !Flush()) return false;
    }
    // At the limit the tail is flushed at once instead of waiting for a full buffer.
    return received_ < limit_ || Flush();
  }

  // Writes what is buffered; at the end of a body (or after a transport failure, so that the
  // partial keeps every byte that arrived) it also reports progress.
  void Finish() {
    Flush();
    // The lanes work behind the caller, so a write error may surface only here; a failure noted
    // earlier is kept.
    if (auto drained = partial_.Drain(); !drained.ok() && !failure_) failure_ = drained.error();
    if (job_.report) job_.report(partial_.present());
  }

  const std::optional<base::Error>& failure() const { return failure_; }
  int64_t copied() const { return copied_; }

 private:
  // The first failure is sticky: once it is set, nothing more is appended.
  bool Flush() {
    if (failure_) return false;
    if (buf_.empty()) return true;
    auto n = static_cast<int64_t>(buf_.size());
    std::string block = std::move(buf_);
    buf_ = std::string();
    buf_.reserve(static_cast<size_t>(Tunables().copy_buffer));
    if (auto w = partial_.Append(std::move(block)); !w.ok()) {
      failure_ = w.error();
      return false;
    }
    // Counted once the partial has accepted the block, so Download can add this to the bytes it
    // started with.
    copied_ += n;
    since_report_ += n;
    since_check_ += n;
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
    // Cancellation is looked at after the block was handed over, so bytes already received stay in
    // the partial for a later resume.
    if (ctx_.Done()) {
      failure_ = ctx_.Cause();
      return false;
    }
    return true;
  }

  std::optional<base::Error> Recheck() const {
    if (job_.conditions == nullptr || !*job_.conditions) return std::nullopt;
    Conditions now = (*job_.conditions)();
    // A negative free value never counts as lack of space.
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
  // The dash makes the match exact: for 10 bytes present, "bytes 100-" is not accepted.
  std::string want = fmt::format("bytes {}-", n);
  return content_range.substr(0, want.size()) == want;
}

// kTake streams the body, kRestart empties the partial and asks again without a range, and
// kRefused ends the download with the status text.
enum class Answer { kTake, kRestart, kRefused };

Answer Judge(const Reply& r, int64_t present) {
  if (present > 0) {
    // A range from elsewhere than the bytes present would only fail at the digest.
    if (r.status == 206)
      return RangeStartsAt(r.content_range, present) ? Answer::kTake : Answer::kRestart;
    // 200 carries the file from its first byte and 416 rejects the range; neither can be appended
    // to what is present.
    if (r.status == 200 || r.status == 416) return Answer::kRestart;
    return Answer::kRefused;
  }
  return r.status == 200 ? Answer::kTake : Answer::kRefused;
}

}  // namespace

base::Result<void> Download(const base::Context& ctx, Client& client, const DownloadJob& job) {
  Partial partial(job.path + ".partial");
  TAVRY_RETURN_IF_ERROR(partial.Open());
  // With no declared size the bound only limits how much is read, and the digest decides whether
  // the file is right.
  int64_t target = job.file->size > 0 ? job.file->size : Tunables().undeclared_limit;
  if (partial.present() > target) TAVRY_RETURN_IF_ERROR(partial.Restart());
  // A partial that already holds the target length skips the network and goes straight to the
  // digest. A repeat happens at most once, because kRestart needs bytes present and Restart leaves
  // none.
  while (partial.present() < target) {
    int64_t n = partial.present();
    Request req{"GET", job.url, {}};
    if (n > 0)
      req.headers = {{"Range", fmt::format("bytes={}-", n)}, {"Accept-Encoding", "identity"}};
    Answer answer = Answer::kRefused;
    std::string status_text;
    // One byte beyond what is missing is let through so that an oversized body shows. With target
    // 100 and 40 present the limit is 61: a body of 60 ends at 100 and passes, a longer one
    // reaches 101 and is rejected.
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
    // Must come before either failure is returned, so that bytes received before a broken transfer
    // reach the file. A failure of the copy itself then outranks the transport's.
    copy.Finish();
    if (copy.failure()) return *copy.failure();
    if (failed) return *failed;
    if (n + copy.copied() <= target) break;
    // The surplus byte is already in the file, so it is emptied rather than resumed from.
    TAVRY_RETURN_IF_ERROR(partial.Restart());
    return base::Error::New(
        fmt::format("modelfetch: {}: larger than the artifact declares", job.url));
  }
  TAVRY_RETURN_IF_ERROR(partial.Drain());
  std::string got = partial.Digest();
  if (got != job.file->sha256) {
    // A full-length partial with a wrong digest would fail again on each later call, so it is
    // emptied to make the next one start afresh.
    TAVRY_RETURN_IF_ERROR(partial.Restart());
    return base::Error::New(fmt::format("modelfetch: {}: digest {}, want {}", job.url,
                                        got.substr(0, 16), job.file->sha256.substr(0, 16)));
  }
  return partial.Deliver(job.path);
}

}  // namespace tavry::modelfetch::internal
