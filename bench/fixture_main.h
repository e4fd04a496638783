// The main of a benchmark program whose benchmarks share a fixture (an open vault, say) that the
// first of them makes: the fixture is closed after the runs and before the program's static
// objects go, which closing it still uses.
//
//   void CloseFixture() { made.reset(); }
//   TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
#ifndef TAVRY_BENCH_FIXTURE_MAIN_H_
#define TAVRY_BENCH_FIXTURE_MAIN_H_

#include <benchmark/benchmark.h>

#include <memory>

namespace tavry::bench {

// The fixture the first benchmark to ask makes; Close (from main) ends it.
template <typename T>
class Shared {
 public:
  static T& Get() {
    if (!slot_) slot_ = std::make_unique<T>();
    return *slot_;
  }
  static void Close() { slot_.reset(); }

 private:
  static inline std::unique_ptr<T> slot_;
};

inline int RunThenClose(int argc, char** argv, void (*close)()) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  close();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tavry::bench

#define TAVRY_BENCHMARK_MAIN_CLOSING(close) \
  int main(int argc, char** argv) { return ::tavry::bench::RunThenClose(argc, argv, close); }

#endif  // TAVRY_BENCH_FIXTURE_MAIN_H_
