// What the dev node counts, per service byte: connections that opened with it, requests that
// came on a service stream of a multiplexed link, and the bytes each way of its connections
// (added when a connection ends). Read in-process by tests; printed on SIGUSR1 by the program.
//
// Thread safety: every member may be called from any thread.
#ifndef TAVRY_DEVNODE_COUNTERS_H_
#define TAVRY_DEVNODE_COUNTERS_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/conn.h"

namespace tavry::devnode {

struct ServiceCount {
  uint64_t connections = 0;  // fresh connections that began with this byte
  uint64_t streams = 0;      // requests on a service stream of a multiplexed link
  uint64_t bytes_in = 0;     // read from those connections, the service byte included
  uint64_t bytes_out = 0;    // written to them

  friend bool operator==(const ServiceCount&, const ServiceCount&) = default;
};

class Counters {
 public:
  void Connection(char code) {
    Add(code, [](ServiceCount& c) { ++c.connections; });
  }
  void Stream(char code) {
    Add(code, [](ServiceCount& c) { ++c.streams; });
  }
  void Bytes(char code, uint64_t in, uint64_t out) {
    Add(code, [&](ServiceCount& c) {
      c.bytes_in += in;
      c.bytes_out += out;
    });
  }
  // One bucket request of `kind` ("digest", "getmany", ...) answered.
  void BucketRequest(const std::string& kind) {
    std::lock_guard lock(mu_);
    ++bucket_requests_[kind];
  }
  // The bucket requests of `kind` so far; of every kind when empty.
  uint64_t BucketRequests(const std::string& kind = "") const;
  // The count of `code`, zero when nothing came for it.
  ServiceCount Of(char code) const;
  std::map<char, ServiceCount> All() const;
  // One line per service byte: "<byte> connections N streams N in N out N".
  std::string Report() const;

 private:
  template <typename Change>
  void Add(char code, Change change) {
    std::lock_guard lock(mu_);
    change(counts_[code]);
  }

  mutable std::mutex mu_;
  std::map<char, ServiceCount> counts_;              // guarded by mu_
  std::map<std::string, uint64_t> bucket_requests_;  // guarded by mu_
};

// The bytes one connection carried; shared, since a link may outlive the task that counts.
struct ByteCount {
  std::atomic<uint64_t> in{0};
  std::atomic<uint64_t> out{0};
};

// A connection that counts the bytes read from it and written to it.
class CountingConn final : public base::NetConn {
 public:
  CountingConn(std::unique_ptr<base::NetConn> conn, std::shared_ptr<ByteCount> count)
      : conn_(std::move(conn)), count_(std::move(count)) {}

  base::Result<size_t> Read(std::span<char> into) override;
  base::Result<void> Write(std::string_view bytes) override;
  base::Result<void> Close() override { return conn_->Close(); }
  void SetReadDeadline(base::Deadline at) override { conn_->SetReadDeadline(at); }
  void SetWriteDeadline(base::Deadline at) override { conn_->SetWriteDeadline(at); }
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }

 private:
  std::unique_ptr<base::NetConn> conn_;
  const std::shared_ptr<ByteCount> count_;
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_COUNTERS_H_
