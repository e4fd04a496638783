// The fetcher's thresholds. They are plain values so that tests can shrink them; the program
// never changes them. Read them only while no delivery runs.
#ifndef TAVRY_MODELFETCH_SETTINGS_H_
#define TAVRY_MODELFETCH_SETTINGS_H_

#include <chrono>
#include <cstdint>

namespace tavry::modelfetch {

struct Settings {
  int64_t keep_free = int64_t{1} << 30;       // space that must remain after a download
  double large_share = 0.2;                   // of the free space, above which a download is large
  int64_t check_every = int64_t{4} << 20;     // bytes between two re-checks of the conditions
  int64_t progress_every = int64_t{1} << 20;  // bytes between two progress reports
  int64_t copy_buffer = int64_t{256} << 10;   // bytes written and hashed at once
  int64_t undeclared_limit = int64_t{2} << 30;  // the most a file of undeclared size may take
  std::chrono::milliseconds request_limit = std::chrono::hours(2);  // one whole request
};

// The settings every fetcher reads.
Settings& Tunables();

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_SETTINGS_H_
