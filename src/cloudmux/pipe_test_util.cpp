#include "cloudmux/pipe_test_util.h"

#include <algorithm>
#include <string>

#include "base/mutex.h"

namespace tavry::cloudmux {
namespace {

struct Shared {
  base::Mutex mu;
  base::CondVar changed;
  std::string buffer[2];  // buffer[i]: bytes written by end i, not yet read by the other
  size_t offset[2] = {0, 0};
  bool closed[2] = {false, false};
};

class PipeEnd : public base::NetConn {
 public:
  PipeEnd(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}
  ~PipeEnd() override { (void)Close(); }

  base::Result<size_t> Read(std::span<char> into) override {
    base::MutexLock lock(shared_->mu);
    int from = 1 - side_;
    for (;;) {
      if (shared_->closed[side_]) return ErrPipeClosed;
      std::string& buffer = shared_->buffer[from];
      size_t& offset = shared_->offset[from];
      if (offset < buffer.size()) {
        size_t n = std::min(into.size(), buffer.size() - offset);
        std::copy_n(buffer.data() + offset, n, into.data());
        offset += n;
        if (offset == buffer.size()) {
          buffer.clear();
          offset = 0;
        }
        return n;
      }
      if (shared_->closed[from]) return base::ErrEndOfStream;
      if (base::Deadline::clock::now() >= read_deadline_) return base::ErrDeadlineExceeded;
      if (read_deadline_ == base::kNoDeadline) {
        shared_->changed.Wait(lock);
      } else {
        shared_->changed.WaitUntil(lock, read_deadline_);
      }
    }
  }

  base::Result<void> Write(std::string_view bytes) override {
    base::MutexLock lock(shared_->mu);
    if (shared_->closed[side_] || shared_->closed[1 - side_]) return ErrPipeClosed;
    if (base::Deadline::clock::now() >= write_deadline_) return base::ErrDeadlineExceeded;
    shared_->buffer[side_].append(bytes);
    shared_->changed.NotifyAll();
    return base::Ok();
  }

  base::Result<void> Close() override {
    base::MutexLock lock(shared_->mu);
    shared_->closed[side_] = true;
    shared_->changed.NotifyAll();
    return base::Ok();
  }

  void SetReadDeadline(base::Deadline at) override {
    base::MutexLock lock(shared_->mu);
    read_deadline_ = at;
    shared_->changed.NotifyAll();
  }
  void SetWriteDeadline(base::Deadline at) override {
    base::MutexLock lock(shared_->mu);
    write_deadline_ = at;
  }
  std::string LocalAddr() const override { return side_ == 0 ? "pipe:a" : "pipe:b"; }
  std::string RemoteAddr() const override { return side_ == 0 ? "pipe:b" : "pipe:a"; }

 private:
  std::shared_ptr<Shared> shared_;
  int side_;
  base::Deadline read_deadline_ ABSL_GUARDED_BY(shared_->mu) = base::kNoDeadline;
  base::Deadline write_deadline_ ABSL_GUARDED_BY(shared_->mu) = base::kNoDeadline;
};

}  // namespace

std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>> Pipe() {
  auto shared = std::make_shared<Shared>();
  return {std::make_unique<PipeEnd>(shared, 0), std::make_unique<PipeEnd>(shared, 1)};
}

}  // namespace tavry::cloudmux
