// The log lines written while a test holds one, instead of standard error.
#ifndef TAVRY_TELEMETRY_LOG_TEST_UTIL_H_
#define TAVRY_TELEMETRY_LOG_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace tavry::telemetry {

class LogLines {
 public:
  LogLines() {
    base::SetLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~LogLines() { base::SetLogSink(nullptr); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // REQUIRES: read while nothing logs.
  std::vector<std::string> lines;
};

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_LOG_TEST_UTIL_H_
