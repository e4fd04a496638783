// A multiplexed link to a relay node: one connection carrying many streams, each with credit
// flow control both ways, plus names registered for incoming streams, publishes to other devices
// and the node's pokes.
//
//   Session session(std::move(conn));   // after the node accepted the multiplexed hello
//   TAVRY_RETURN_IF_ERROR(session.Register(rendezvous, device, [](auto stream) { ... }));
//   TAVRY_ASSIGN_OR_RETURN(auto stream, session.Open(rendezvous, peer, std::chrono::seconds(10)));
//
// A session lives until its connection fails, a frame write fails, or Close; then every stream
// is shut down (data already queued can still be read), every open in progress fails and every
// later Open returns the reason. The owner notices through WaitDone and makes a new session.
//
// Thread safety: every member may be called from any thread, except that the destructor must
// not run on a handler or a callback of its own.
#ifndef TAVRY_CLOUDMUX_SESSION_H_
#define TAVRY_CLOUDMUX_SESSION_H_

#include <chrono>
#include <memory>
#include <span>
#include <string_view>
#include <thread>

#include "base/conn.h"
#include "base/result.h"
#include "cloudmux/name.h"
#include "cloudmux/notice_queue.h"
#include "cloudmux/options.h"
#include "cloudmux/session_core.h"
#include "cloudmux/stream.h"

namespace tavry::cloudmux {

class Session {
 public:
  // Takes the connection (whose Close must end a blocked Read) and starts reading frames.
  explicit Session(std::unique_ptr<base::NetConn> conn, Options options = {});
  // Closes the session and waits for its tasks; streams kept elsewhere fail from then on.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Streams the node opens to this name go to `handler` from now on (replacing an earlier one),
  // then tells the node; fails with the send error, or the recorded one once the session ended.
  base::Result<void> Register(const Rendezvous& rendezvous, const DeviceID& device,
                              StreamHandler handler);
  // Forgets the handler and tells the node; a failed send is not reported.
  void Unregister(const Rendezvous& rendezvous, const DeviceID& device);

  // Opens a stream to the device registered under the name and waits up to `limit` for the node's
  // answer. Fails with the session's recorded error once it has ended, ErrTooManyStreams at
  // kMaxStreams, ErrOpenUnanswered (having told the node to forget it) after `limit`, ErrConnClosed
  // when the session ends meanwhile, or "cloudmux: " and the node's reason when it refuses. A
  // close heard before the answer counts as one: the stream is open, at its end after what came.
  base::Result<std::shared_ptr<Stream>> Open(const Rendezvous& rendezvous, const DeviceID& device,
                                             std::chrono::steady_clock::duration limit);
  // Opens a stream to the node's own service on the rendezvous.
  base::Result<std::shared_ptr<Stream>> OpenService(const Rendezvous& rendezvous,
                                                    std::chrono::steady_clock::duration limit);
  // The same without waiting: the stream is given once the open is sent, what is written on it
  // follows the open at once, and its first read waits up to `limit` for the node's answer. A
  // refusal, ErrOpenUnanswered or the session's end is then that read's error (and every later
  // one's). Fails at once only as Open does before anything is sent.
  base::Result<std::shared_ptr<Stream>> OpenServiceAhead(const Rendezvous& rendezvous,
                                                         std::chrono::steady_clock::duration limit);

  // Sends `message` to the targets on the rendezvous, from `sender`. No targets sends nothing and
  // succeeds; more than kMaxPublishTargets fails with ErrTooManyTargets, a payload over
  // kMaxPayload with ErrFrameTooLarge, both before anything is sent.
  base::Result<void> Publish(const Rendezvous& rendezvous, const DeviceID& sender,
                             std::span<const DeviceID> targets, std::string_view message);

  // The callbacks for the node's pokes and other devices' published messages. They run one at a
  // time on a task of the session's; at most kMaxNotices wait, more are dropped, and a poke
  // already waiting for its rendezvous stands for a new one. Once the session has ended, handlers
  // and callbacks are let go and new ones are not kept.
  void OnPoke(PokeCallback callback);
  void OnPublished(PublishedCallback callback);

  // Ends the session; the connection's close result the first time, success after.
  base::Result<void> Close();
  // True once the session has ended, waiting for that until `until`.
  bool WaitDone(base::Deadline until = base::kNoDeadline);
  // Why the session ended (ErrConnClosed when for no other reason); REQUIRES: it has ended.
  base::Error Err();

 private:
  std::shared_ptr<SessionCore> core_;
  NoticeQueue notices_;     // outlives the read loop, its only producer
  std::jthread read_loop_;  // joined in the destructor, after the connection is closed
};

}  // namespace tavry::cloudmux

#endif  // TAVRY_CLOUDMUX_SESSION_H_
