/*
 * Reads the tallies under one mutex and returns copies, so a caller holds a snapshot that later
 * traffic does not change. CountingConn wraps a connection and adds to a shared atomic ByteCount
 * instead, without that mutex; its sums reach the tallies only through Bytes.
 */
#include "devnode/counters.h"

#include <fmt/format.h>

namespace tavry::devnode {

ServiceCount Counters::Of(char code) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(code);
  return it == counts_.end() ? ServiceCount{} : it->second;
}

std::map<char, ServiceCount> Counters::All() const {
  std::lock_guard lock(mu_);
  return counts_;
}

std::string Counters::Report() const {
  std::string out;
  // All returns a copy, so the mutex is free while the lines are formatted.
  for (const auto& [code, c] : All()) {
    // A space or control byte would blur the line's first field, so byte 1 prints as "0x01" and
    // 'A' as itself.
    bool printable = code > ' ' && code < 0x7f;
    out += fmt::format("{} connections {} streams {} in {} out {}\n",
                       printable ? std::string(1, code)
                                 : fmt::format("0x{:02x}", static_cast<unsigned char>(code)),
                       c.connections, c.streams, c.bytes_in, c.bytes_out);
  }
  return out;
}

base::Result<size_t> CountingConn::Read(std::span<char> into) {
  base::Result<size_t> n = conn_->Read(into);
  if (n.ok()) count_->in += *n;
  return n;
}

base::Result<void> CountingConn::Write(std::string_view bytes) {
  base::Result<void> wrote = conn_->Write(bytes);
  // A failed write adds nothing, even if part of it went out.
  if (wrote.ok()) count_->out += bytes.size();
  return wrote;
}

uint64_t Counters::BucketRequests(const std::string& kind) const {
  std::lock_guard lock(mu_);
  if (!kind.empty()) {
    auto it = bucket_requests_.find(kind);
    return it == bucket_requests_.end() ? 0 : it->second;
  }
  uint64_t all = 0;
  for (const auto& [k, n] : bucket_requests_) all += n;
  return all;
}

}  // namespace tavry::devnode
