// A connection as the dev node's fault switches spoil it: every write waits the delay first,
// and once the cut is reached the connection is closed mid-write.
//
// Thread safety: as the connection it wraps.
#ifndef TAVRY_DEVNODE_FAULTY_CONN_H_
#define TAVRY_DEVNODE_FAULTY_CONN_H_

#include <atomic>
#include <memory>
#include <thread>

#include "base/conn.h"
#include "devnode/options.h"

namespace tavry::devnode {

inline const base::Error ErrCut = base::Error::New("devnode: the connection was cut");

class FaultyConn final : public base::NetConn {
 public:
  FaultyConn(std::unique_ptr<base::NetConn> conn, const Faults& faults)
      : conn_(std::move(conn)), faults_(faults) {}

  base::Result<size_t> Read(std::span<char> into) override { return conn_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override;
  base::Result<void> Close() override { return conn_->Close(); }
  void SetReadDeadline(base::Deadline at) override { conn_->SetReadDeadline(at); }
  void SetWriteDeadline(base::Deadline at) override { conn_->SetWriteDeadline(at); }
  std::string LocalAddr() const override { return conn_->LocalAddr(); }
  std::string RemoteAddr() const override { return conn_->RemoteAddr(); }

 private:
  std::unique_ptr<base::NetConn> conn_;
  const Faults& faults_;  // the node's, which outlives every connection
  std::atomic<uint64_t> written_{0};
};

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_FAULTY_CONN_H_
