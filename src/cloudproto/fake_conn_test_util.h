// An in-memory connection for tests and fuzz targets of the relay messages.
#ifndef TAVRY_CLOUDPROTO_FAKE_CONN_TEST_UTIL_H_
#define TAVRY_CLOUDPROTO_FAKE_CONN_TEST_UTIL_H_

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/conn.h"

namespace tavry::cloudproto {

// Reads from `input` a few bytes at a time and records each write.
class FakeConn : public base::Conn {
 public:
  explicit FakeConn(std::string input = "") : input_(std::move(input)) {}

  base::Result<size_t> Read(std::span<char> into) override {
    if (read_ == input_.size()) return base::ErrEndOfStream;
    size_t n = std::min({into.size(), input_.size() - read_, size_t{7000}});
    std::copy_n(input_.data() + read_, n, into.data());
    read_ += n;
    return n;
  }
  base::Result<void> Write(std::string_view bytes) override {
    writes_.emplace_back(bytes);
    return base::Ok();
  }

  size_t read() const { return read_; }
  const std::vector<std::string>& writes() const { return writes_; }
  std::string Written() const {
    std::string all;
    for (const std::string& w : writes_) all += w;
    return all;
  }

 private:
  std::string input_;
  size_t read_ = 0;
  std::vector<std::string> writes_;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_FAKE_CONN_TEST_UTIL_H_
