// Image prefetch: before a page runs, the image XObjects its own content stream draws are
// decoded on a few threads while the interpreter works through the page, at most two pictures
// a worker ahead of it. The interpreter takes a picture instead of decoding it, waiting when a
// task is busy with it; nothing in the page's result changes.
//
//   std::unique_ptr<Prefetcher> p = Prefetcher::Start(ctx, images, content, resources, defer, 8);
//   if (p) if (auto pic = p->Take(ref, stream, resources, skip_encode)) use(*pic);
//
// Thread safety: Take belongs to the interpreter's thread; the tasks share only the queue, under
// its lock. The destructor stops the tasks and waits for them.
#ifndef TAVRY_PDFRENDER_INTERP_PREFETCH_H_
#define TAVRY_PDFRENDER_INTERP_PREFETCH_H_

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/image/image.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::interp {

class Prefetcher {
 public:
  // Nothing when workers ≤ 1, the resources name fewer than two XObjects, or the content draws
  // fewer than two predictable pictures. `images`, `resources` and ctx outlive the prefetcher.
  static std::unique_ptr<Prefetcher> Start(const base::Context& ctx, const image::Images& images,
                                           std::string_view content, const obj::Dict* resources,
                                           bool defer, int workers);
  ~Prefetcher();
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;

  // The picture of the XObject `ref` when it was prefetched for this very stream, resources and
  // encoding; decoded now when no task has reached it. Nothing otherwise, or when it was taken
  // before (its result is handed over once).
  std::optional<base::Result<image::Result>> Take(obj::Ref ref, const obj::Stream* stream,
                                                  const obj::Dict* resources, bool skip_encode);

 private:
  struct Entry {
    image::Source src;
    enum State { kWaiting, kDecoding, kDone, kTaken } state = kWaiting;
    std::optional<base::Result<image::Result>> res;
  };

  Prefetcher(const base::Context& ctx, const image::Images& images, const obj::Dict* resources,
             size_t ahead)
      : ctx_(ctx), images_(images), resources_(resources), ahead_(ahead) {}
  void Task();
  // Decodes entry i outside the lock, which it takes again before returning; the entry waits.
  void DecodeLocked(size_t i) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const base::Context& ctx_;
  const image::Images& images_;
  const obj::Dict* resources_;
  const size_t ahead_;  // pictures a task may decode past the last one taken

  base::Mutex mu_;
  base::CondVar cv_;
  std::vector<Entry> entries_ ABSL_GUARDED_BY(mu_);  // in order of first use
  absl::flat_hash_map<obj::Ref, size_t> by_ref_;     // fixed before the tasks start
  size_t next_ ABSL_GUARDED_BY(mu_) = 0;             // the next entry a task takes
  size_t progress_ ABSL_GUARDED_BY(mu_) = 0;         // one past the last entry taken
  bool stop_ ABSL_GUARDED_BY(mu_) = false;
  std::vector<std::thread> tasks_;
};

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_PREFETCH_H_
