// Every log line a test writes, for the lines the identity code promises.
#ifndef TAVRY_IDENTITY_LOG_LINES_TEST_UTIL_H_
#define TAVRY_IDENTITY_LOG_LINES_TEST_UTIL_H_

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace tavry::identity {

class LogLines {
 public:
  LogLines() {
    base::SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { base::SetLogSink(nullptr); }
  int Count(std::string_view part) {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const auto& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  // The last line holding `part`; empty when none does.
  std::string Last(std::string_view part) {
    std::lock_guard lock(mu_);
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (it->find(part) != std::string::npos) return *it;
    }
    return "";
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_LOG_LINES_TEST_UTIL_H_
