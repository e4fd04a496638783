// A relay between devices' sessions, enough for them to reach each other: names registered,
// opens routed and answered, data, credit and closes passed on between the two ends. Stream ids
// are minted as a node mints them, with the top bit set. No limits of its own and no publishes.
#ifndef TAVRY_CLOUDMUX_RELAY_TEST_UTIL_H_
#define TAVRY_CLOUDMUX_RELAY_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "base/mutex.h"
#include "cloudmux/name.h"

namespace tavry::cloudmux {

class TestRelay {
 public:
  // Serves each connection (the node's end of a device's link) on a task of its own.
  explicit TestRelay(std::vector<std::unique_ptr<base::NetConn>> links);
  // Closes every link and waits for the tasks.
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // Whether a device has registered `name` with the relay by now.
  bool Knows(const Name& name);

 private:
  struct Link {
    std::unique_ptr<base::NetConn> conn;
    base::Mutex write_mu;
  };
  using End = std::pair<size_t, uint64_t>;  // link, stream id on it

  void Serve(size_t link);
  void Open(size_t link, uint64_t id, std::string_view payload);
  void Send(size_t link, uint8_t type, uint64_t id, std::string_view payload);

  std::vector<std::unique_ptr<Link>> links_;
  base::Mutex mu_;
  std::map<Name, size_t> names_ ABSL_GUARDED_BY(mu_);
  std::map<End, End> routes_ ABSL_GUARDED_BY(mu_);  // each stream's far end, both ways
  uint64_t next_id_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<std::jthread> tasks_;
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_RELAY_TEST_UTIL_H_
