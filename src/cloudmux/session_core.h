// What a session's streams share with it: the connection, the frames' write step and the tables
// of streams, opens and handlers. Session is its public face and owns its tasks; each Stream
// holds it, so that a stream kept past its session still fails cleanly.
//
// Thread safety: all members may be called from any thread. Lock order: write_mu_ before mu_
// (a failed write closes the session while still holding the write lock); mu_ is never held
// while a frame is written.
#ifndef TAVRY_CLOUDMUX_SESSION_CORE_H_
#define TAVRY_CLOUDMUX_SESSION_CORE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudmux/frame.h"
#include "cloudmux/name.h"
#include "cloudmux/notice_queue.h"
#include "cloudmux/options.h"

namespace tavry::cloudmux {

class Stream;

// Streams open at once on one session, opens in progress included.
inline constexpr size_t kMaxStreams = 1024;
// Most targets of one publish.
inline constexpr size_t kMaxPublishTargets = 128;

// Takes a stream that another device opened to a registered name. It runs on the session's read
// loop: it must return at once and do its work on a task of its own.
using StreamHandler = std::function<void(std::shared_ptr<Stream>)>;
using PokeCallback = std::function<void(const Rendezvous&)>;
using PublishedCallback =
    std::function<void(const Rendezvous&, const DeviceID& sender, std::string_view message)>;

class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  SessionCore(std::unique_ptr<base::NetConn> conn, Options options);
  SessionCore(const SessionCore&) = delete;
  SessionCore& operator=(const SessionCore&) = delete;

  const Options& options() const { return options_; }
  const base::NetConn& conn() const { return *conn_; }

  // The write step: one whole frame under the write lock and the frame write deadline. A failure
  // closes the session and is returned.
  base::Result<void> Send(uint8_t type, uint64_t stream, std::string_view payload);

  base::Result<void> Register(const Name& name, StreamHandler handler);
  void Unregister(const Name& name);
  base::Result<std::shared_ptr<Stream>> Open(const Name& name,
                                             std::chrono::steady_clock::duration limit);
  // Sends the open and gives the stream at once: its first read waits for the node's answer
  // (FinishOpen), so what is written first travels with the open.
  base::Result<std::shared_ptr<Stream>> OpenAhead(const Name& name,
                                                  std::chrono::steady_clock::duration limit);
  // An open in progress, awaited by its stream's first read.
  struct PendingOpen;
  // Waits for the answer to the stream's open until `open_until` or `read_until`, whichever
  // comes first: none when the read deadline came first (the open stays awaited), else the
  // open's result as Open gives it, the stream dropped when it failed.
  std::optional<base::Result<void>> FinishOpen(uint64_t id, PendingOpen& pending,
                                               base::Deadline open_until,
                                               base::Deadline read_until);
  base::Result<void> Publish(const Name& sender, std::span<const DeviceID> targets,
                             std::string_view message);
  void OnPoke(PokeCallback callback);
  void OnPublished(PublishedCallback callback);

  // Removes the stream (and any open in progress on it) from the tables, and gives it.
  std::shared_ptr<Stream> Remove(uint64_t id);
  // Removes the stream and shuts it down, if it was there.
  void Drop(uint64_t id);

  // Reads and handles frames until the connection fails, then closes the session. Pokes and
  // published messages go through `notices`.
  void ReadLoop(NoticeQueue& notices);

  // Ends the session once: every stream shut down, every open failed, the connection closed.
  base::Result<void> Close();
  // True once the session has ended, waiting for that until `until`.
  bool WaitDone(base::Deadline until);
  base::Error Err();

 private:
  // Files a new stream and its open in the tables; the session's error once it ended.
  base::Result<std::shared_ptr<Stream>> StartOpen(const std::shared_ptr<PendingOpen>& pending);
  void Handle(Frame& frame, NoticeQueue& notices);
  void HandleData(uint64_t id, std::string payload);
  void HandleOpenReply(uint64_t id, std::optional<base::Error> failure);
  void HandleIncomingOpen(uint64_t id, std::string_view payload);
  void HandlePoke(std::string_view payload, NoticeQueue& notices);
  void HandlePublished(std::string_view payload, NoticeQueue& notices);
  std::shared_ptr<Stream> Find(uint64_t id);

  const Options options_;
  const std::unique_ptr<base::NetConn> conn_;

  base::Mutex write_mu_;  // before mu_
  std::string send_buffer_ ABSL_GUARDED_BY(write_mu_);
  base::Deadline write_deadline_ ABSL_GUARDED_BY(write_mu_){};  // the one last set

  base::Mutex mu_;
  base::CondVar done_;
  std::map<uint64_t, std::shared_ptr<Stream>> streams_ ABSL_GUARDED_BY(mu_);
  std::map<uint64_t, std::shared_ptr<PendingOpen>> pending_ ABSL_GUARDED_BY(mu_);
  std::map<Name, StreamHandler> handlers_ ABSL_GUARDED_BY(mu_);
  PokeCallback on_poke_ ABSL_GUARDED_BY(mu_);
  PublishedCallback on_published_ ABSL_GUARDED_BY(mu_);
  uint64_t next_id_ ABSL_GUARDED_BY(mu_) = 0;
  bool closed_ ABSL_GUARDED_BY(mu_) = false;
  std::optional<base::Error> err_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_SESSION_CORE_H_
