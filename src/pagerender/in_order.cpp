/*
 * Converts pages on a pool of threads while the calling thread hands them out in page order. A
 * worker takes a token, claims the next page number, converts that page and fills its slot; the
 * consumer waits for the slot of the page due, empties it and gives the token back. The tokens so
 * bound how many pages are in work or waiting. With one worker, the calling thread converts the
 * pages itself.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pagerender/pagerender.h"

namespace tavry::pagerender {

namespace {

// What the workers and the consumer share. Guarded by `mu`: `tokens`, `slots`.
struct Shared {
  explicit Shared(int pages, int tokens) : slots(pages), tokens(tokens) {}

  std::mutex mu;
  // The _any kind, because its waits accept a stop token. Workers and consumer wait on it for
  // different things, hence notify_all.
  std::condition_variable_any changed;
  std::vector<std::optional<Converted>> slots;
  int tokens;
  std::atomic<int> next{0};
};

// Waits under `lock` until `ready` or the context ends; false when it ended first.
template <typename Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, Shared& s, const base::Context& ctx, Pred ready) {
  while (!ready()) {
    if (ctx.Done()) return false;
    if (ctx.deadline == base::Context::Clock::time_point::max()) {
      s.changed.wait(lock, ctx.stop, [&] { return ready(); });
    } else {
      s.changed.wait_until(lock, ctx.stop, ctx.deadline, [&] { return ready(); });
    }
  }
  return true;
}

Converted Failed(base::Error err) { return Converted{{}, std::move(err)}; }

}  // namespace

void VectorDoc::InOrderSerial(const base::Context& ctx,
                              const std::function<bool(int, Converted)>& consume) const {
  for (int i = 0; i < NumPages(); ++i) {
    if (ctx.Done()) {
      consume(i, Failed(ContextError(ctx)));
      return;
    }
    base::Result<VectorPage> page = Page(ctx, i);
    // An error that comes with the context's end stops the sequence; any other goes to `consume`,
    // which decides whether to go on.
    if (!page.ok() && ctx.Done()) {
      consume(i, Failed(ContextError(ctx)));
      return;
    }
    Converted c = page.ok() ? Converted{std::move(*page), std::nullopt} : Failed(page.error());
    if (!consume(i, std::move(c))) return;
  }
}

void VectorDoc::InOrder(const base::Context& ctx, int workers,
                        const std::function<bool(int, Converted)>& consume) const {
  const int n = NumPages();
  // No pages gives 1 here, and the serial loop then does nothing.
  workers = std::max(1, std::min(workers, n));
  if (workers == 1) {
    InOrderSerial(ctx, consume);
    return;
  }
  std::stop_source stop;
  std::stop_callback forward(ctx.stop, [&] { stop.request_stop(); });
  const base::Context child{stop.get_token(), ctx.deadline};
  Shared s(n, 2 * workers);

  auto work = [&] {
    for (;;) {
      {
        std::unique_lock lock(s.mu);
        // The token comes before the page number. The other way round, later pages could hold all
        // tokens while the page due waits for one.
        if (!WaitFor(lock, s, child, [&] { return s.tokens > 0; })) return;
        --s.tokens;
      }
      const int i = s.next.fetch_add(1);
      if (i >= n) {
        std::lock_guard lock(s.mu);
        ++s.tokens;
        s.changed.notify_all();
        return;
      }
      base::Result<pdfrender::Page> page = Convert(child, i, 1);
      Converted c = page.ok() ? Converted{PageOf(*page), std::nullopt} : Failed(page.error());
      std::lock_guard lock(s.mu);
      s.slots[i] = std::move(c);
      s.changed.notify_all();
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (int w = 0; w < workers; ++w) pool.emplace_back(work);

  for (int i = 0; i < n; ++i) {
    std::optional<Converted> c;
    {
      std::unique_lock lock(s.mu);
      // Asks Done first, because WaitFor accepts a filled slot even after the end.
      if (!child.Done() && WaitFor(lock, s, child, [&] { return s.slots[i].has_value(); })) {
        c = std::move(s.slots[i]);
        s.slots[i].reset();
        ++s.tokens;
        s.changed.notify_all();
      }
    }
    // A page whose conversion the end cut short failed for the end's sake: it is the page
    // that comes with the context's error.
    if (!c || (c->err && child.Done())) {
      consume(i, Failed(ContextError(child)));
      break;
    }
    if (!consume(i, std::move(*c))) break;
  }
  // Stops before waking, so that woken workers see the end; clear then joins them while `s` and
  // `child`, which they use by reference, still exist.
  stop.request_stop();
  {
    std::lock_guard lock(s.mu);
    s.changed.notify_all();
  }
  pool.clear();
}

}  // namespace tavry::pagerender
