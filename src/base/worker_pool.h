// One process-wide set of worker threads, at most one per processor, shared by every caller that
// splits a job into independent pieces. Callers that run at once (several pictures of a page
// encoded together) share the workers instead of each starting one thread per processor.
//
//   base::ParallelFor(strips, [&](size_t i) { Compress(i); });
//
// Thread safety: ParallelFor may be called from any thread, also from inside a piece.
#ifndef TAVRY_BASE_WORKER_POOL_H_
#define TAVRY_BASE_WORKER_POOL_H_

#include <cstddef>
#include <functional>

namespace tavry::base {

// The number of processors this process may use, at least 1.
size_t Processors();

// Runs fn(0) .. fn(n - 1), each exactly once, and returns when all have finished. The calling
// thread works on the pieces too, so a call never waits on workers that are all busy elsewhere,
// and a call from inside a piece cannot deadlock. At most min(n, Processors()) threads run the
// pieces of one call; in a child made by fork(), which has none of the workers, only the calling
// thread. `fn` must not throw.
void ParallelFor(size_t n, const std::function<void(size_t)>& fn);

}  // namespace tavry::base

#endif  // TAVRY_BASE_WORKER_POOL_H_
