#include "base/log.h"

#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/time_layout.h"

namespace tavry::base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;  // guarded by LogMutex()
  return sink;
}

}  // namespace

void Log(std::string_view message) {
  std::string line = FormatTime(kLogPrefix, NowUnixMillis(), Zone::kLocal);
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetLogSink(std::function<void(std::string_view line)> sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Sink() = std::move(sink);
}

}  // namespace tavry::base
