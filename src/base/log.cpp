#include "base/log.h"

#include <cstdio>

#include "base/clock.h"
#include "base/mutex.h"
#include "base/shown_text.h"
#include "base/time_layout.h"

namespace tavry::base {
namespace {

base::Mutex& LogMutex() {
  static base::Mutex mu;
  return mu;
}

std::function<void(std::string_view)>& Sink() ABSL_EXCLUSIVE_LOCKS_REQUIRED(LogMutex()) {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

void Log(std::string_view message) {
  std::string line = FormatTime(kLogPrefix, NowUnixMillis(), Zone::kLocal);
  line += ' ';
  // A message quotes names and texts of other people's making: none may drive the terminal the
  // log is read in, or reorder what it shows.
  line += ShownText(message);
  if (line.back() != '\n') line += '\n';
  base::MutexLock lock(LogMutex());
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetLogSink(std::function<void(std::string_view line)> sink) {
  base::MutexLock lock(LogMutex());
  Sink() = std::move(sink);
}

}  // namespace tavry::base
