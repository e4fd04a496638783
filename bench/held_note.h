// A note held open on a vault's coordinator and grown by one appended block a push: the baseline
// of the benchmarks whose appends open the note each time.
#ifndef TAVRY_BENCH_HELD_NOTE_H_
#define TAVRY_BENCH_HELD_NOTE_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "tavry/service/capture/capture_text.h"

namespace tavry::bench {

struct HeldNote {
  std::string handle, version, body;

  // Opens the note at `path`; false, and the reason printed, when it did not open.
  bool Open(reconcile::Coordinator& c, const std::string& path) {
    auto opened = c.live().OpenDoc(path);
    if (!opened.ok()) {
      std::fprintf(stderr, "the note did not open: %s\n", opened.error().Text().c_str());
      return false;
    }
    handle = opened->handle;
    version = opened->version;
    body = opened->body;
    return true;
  }

  // Pushes the body with `block` appended; false, and the state skipped, when the push failed.
  bool Append(reconcile::Coordinator& c, const std::string& block, benchmark::State& state) {
    std::string next = AppendBlock(body, block);
    auto pushed = c.live().PushEdit(handle, version, next);
    if (!pushed.ok()) {
      state.SkipWithError(pushed.error().Text().c_str());
      return false;
    }
    version = pushed->version;
    body = std::move(next);
    return true;
  }
};

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_HELD_NOTE_H_
