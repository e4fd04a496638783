// A device session: a long-lived two-way exchange between two devices of one scope over the
// authenticated channel. Either side may send at any moment: requests that want answers (matched
// by number, each with a queue of 8 answers), news of changed notes, ephemeral payloads, person
// records and personal state (home scope only), and assistant streams. A keepalive notices a
// silent peer and ends the session.
//
//   auto session = DialSessionScope(conn, *ring, own_device, scope);
//   (*session)->OnNews([&](std::vector<NoteID> notes) { ... });
//   TAVRY_RETURN_IF_ERROR((*session)->Notify(changed));
//
// A hook handed to a session (news, ephemeral, person, personal, assist) runs on the session's
// own threads until the session is destroyed, so whatever it writes into must outlive the session.
// Destroying the session closes it and waits for its threads; it must not be destroyed from one
// of its hooks.
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_SESSION_SESSION_H_
#define TAVRY_VSYNC_SESSION_SESSION_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/conn.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/session/assist_streams.h"
#include "vsync/session/record_stream.h"
#include "vsync/session/secure_channel.h"
#include "vsync/session/session_clock.h"
#include "vsync/session/session_records.h"
#include "vsync/session/task_pool.h"

namespace tavry::vsync {

inline constexpr int64_t kSessionProto = 1;

inline const base::Error ErrSessionClosed = base::Error::New("vsync: sync session closed");
inline const base::Error ErrSessionSilent = base::Error::New("vsync: sync session went silent");
inline const base::Error ErrSessionRefused =
    base::Error::New("vsync: the peer did not accept a session");
inline const base::Error ErrSessionVersion =
    base::Error::New("vsync: the peer speaks another session protocol version");
inline const base::Error ErrSessionOnly =
    base::Error::New("vsync: a connection between devices carries a session and nothing else");
// On the home scope, a device not listed in the keyring file or whose proof does not verify.
inline const base::Error ErrDialerUnproven = base::Error::New(
    "vsync: the dialling device did not prove that it is one of this vault's devices");
inline const base::Error ErrAnswererUnproven = base::Error::New(
    "vsync: the answering device did not prove that it is one of this vault's devices");
inline const base::Error ErrSessionOverrun =
    base::Error::New("vsync: the peer started more work than a session queues");
inline const base::Error ErrNoAssistant =
    base::Error::New("vsync: peer does not serve assistant requests");
inline const base::Error ErrNoChunkAnswers =
    base::Error::New("vsync: peer does not answer requests for chunks");
inline constexpr std::string_view kMalformedRequest = "vsync: malformed sync request";

struct SessionSettings {
  std::chrono::seconds quiet{30};         // silence after which the keepalive probes
  std::chrono::seconds quiet_waiting{4};  // the same while a request of this side waits
  std::chrono::seconds probe_wait{10};    // time a probe's ping has to be answered
  std::chrono::seconds tick{2};           // the keepalive's tick
  std::chrono::seconds beat_after{15};    // nothing sent for this long: a beat
  std::chrono::seconds opening_wait{10};  // handshake and opening exchange together
  size_t answer_queue = 8;
  size_t served_at_once = 16;  // requests served at once
  size_t queued_calls = 256;   // requests and handler calls waiting, beyond which the session ends
};

struct SessionStats {
  DeviceID peer{};
  SessionClock::Time since;
  SessionClock::Time last_recv;
  std::chrono::nanoseconds rtt{0};
  bool live = false;
};

struct SessionOptions {
  SessionClock* clock = nullptr;  // the steady clock when null
  SessionSettings settings;
};

// The serving side's assistant handler: the stream's cancellation, the request's bytes and a
// function that sends one answer part; none when the answer is complete.
using AssistSend = std::function<base::Result<void>(std::string_view part)>;
using AssistHandler = std::function<base::Result<void>(std::stop_token cancel,
                                                       std::string_view request, AssistSend send)>;
// The serving side's answer to a request for chunks: the answer's bytes, or why there is none.
using ChunkAskHandler = std::function<base::Result<std::string>(std::string_view ask)>;

class Session {
 public:
  using BytesHandler = std::function<void(std::string)>;
  using NewsHandler = std::function<void(std::vector<NoteID>)>;
  // Gets each answer of a request; says whether it was the last, or fails the request.
  using AnswerHandler = std::function<base::Result<bool>(const wire::Response&)>;

  // What the opening hands over to the session it makes.
  struct Parts {
    std::shared_ptr<base::NetConn> conn;
    Channel channel;
    std::unique_ptr<RecordReader> reader;
    std::unique_ptr<RecordWriter> writer;
    DeviceID peer{};
    DeviceID initiator{};
    ScopeID scope{};
    bool home = false;
    SessionOptions options;
  };

  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- Handlers (each replaces the one before; a message that comes while its handler is unset
  // is dropped, except news: the side that dialled sets its handler only after the dial, and the
  // other side may tell it news at once; each call runs in a task of its own, so calls may
  // overlap and reorder) ----
  // News that came before the first handler is handed to it: up to 16 messages as they came, any
  // more as one nameless news.
  void OnNews(NewsHandler handler);
  void OnEphemeral(BytesHandler handler);
  void OnPerson(BytesHandler handler);
  void OnPersonal(BytesHandler handler);
  // Until it is set, "assist" requests are refused.
  void OnAssist(AssistHandler handler);
  // "chunks" requests that came before the first handler wait for it, up to 8 of them; any more
  // are refused as a build without them refuses them. The side a session was served to sets its
  // handlers only once the session is adopted, and the peer may ask at once.
  void OnChunkAsk(ChunkAskHandler handler);

  // ---- Sending (ErrSessionClosed once the session ended; an encoding or write error does not by
  // itself end the session) ----
  base::Result<void> Notify(const std::vector<NoteID>& notes);
  base::Result<void> SendEphemeral(std::string_view payload);
  // On a home-scope session with bytes; otherwise nothing is sent and there is no error.
  base::Result<void> SendPerson(std::string_view person);
  base::Result<void> SendPersonal(std::string_view personal);

  // Sends `request` and feeds its answers to `on_answer` until it says done. Fails with
  // ErrSessionClosed when the session ends first, ErrSessionSilent when `silence` fires first,
  // base::ErrCancelled-like context errors when `ctx` stops or passes its deadline.
  base::Result<void> Request(const base::Context& ctx, std::stop_token silence,
                             const AnswerHandler& on_answer, wire::Request request);

  // Asks the peer's assistant: `on_part` gets each answer part in order. ErrNoAssistant when the
  // peer serves none, an error of the handler's text when it failed, `ctx`'s error when the caller
  // stopped (the peer is told to stop), ErrSessionClosed when the session ends.
  base::Result<void> AssistStream(
      const base::Context& ctx, std::string_view request,
      const std::function<base::Result<void>(std::string_view)>& on_part);

  // Asks the peer for chunks (a "chunks" request with `ask` as its payload) and gives its one
  // answer's bytes: ErrNoChunkAnswers when the peer serves none (an older build among them), an
  // error of the handler's text when it failed, `ctx`'s error when the caller stopped,
  // ErrSessionClosed when the session ends.
  base::Result<std::string> AskChunks(const base::Context& ctx, std::string_view ask);

  // ---- State ----
  SessionStats Stats() const;
  // Why the session ended: none while it runs, when this side closed it or when the peer ended
  // the stream cleanly.
  std::optional<base::Error> Err() const;
  // Ends the session from this side; always succeeds, once.
  void Close();
  // Fires once, when the session ends.
  std::stop_token Done() const { return done_.get_token(); }
  // Waits until the session ends or `timeout` passes; true when it ended.
  bool WaitDone(std::chrono::milliseconds timeout) const;
  void WaitDone() const;
  DeviceID PeerDevice() const { return peer_; }
  DeviceID Initiator() const { return initiator_; }
  ScopeID Scope() const { return scope_; }
  bool Home() const { return home_; }

  // For tests: answers waiting for room in a full queue.
  int BlockedAnswers() const { return blocked_.load(); }

 private:
  friend class SessionMaker;
  explicit Session(Parts parts);
  void Start();

  struct Pending {
    std::deque<wire::Response> answers;
  };
  enum class Ending { kThisSide, kPeer, kError };

  base::Result<void> Write(const wire::Message& message);
  void ReadLoop();
  void Dispatch(wire::Message message);
  void Deliver(uint64_t id, wire::Response answer);
  void Serve(uint64_t id, wire::Request request);
  void ServeAssist(uint64_t id, wire::Request request);
  // The answer to a "chunks" request; none when it waits for the handler.
  std::optional<wire::Response> AnswerChunkAsk(uint64_t id, wire::Request& request);
  wire::Response StopAssist(uint64_t ask);
  template <typename H, typename V>
  void Call(TaskPool& pool, const H& handler, V value);
  void Keepalive();
  base::Result<void> Probe();
  void BeatIfQuiet();
  void Finish(Ending ending, std::optional<base::Error> cause);

  const std::shared_ptr<base::NetConn> conn_;
  Channel channel_;
  const std::unique_ptr<RecordReader> reader_;
  const std::unique_ptr<RecordWriter> writer_;
  SessionClock& clock_;
  const SessionSettings settings_;
  const DeviceID peer_;
  const DeviceID initiator_;
  const ScopeID scope_;
  const bool home_;

  base::Mutex wmu_;  // serialises writers; taken before mu_, never while holding it
  mutable base::Mutex mu_;
  mutable base::StopCondVar changed_;  // an answer queued or taken, or the session ended
  uint64_t next_id_ = 0;
  uint64_t next_ask_ = 0;
  std::map<uint64_t, std::shared_ptr<Pending>> pending_;
  bool closed_ = false;
  std::optional<base::Error> err_;
  SessionClock::Time since_;
  SessionClock::Time last_recv_;
  SessionClock::Time last_sent_;
  std::chrono::nanoseconds rtt_{0};
  NewsHandler on_news_;
  std::vector<std::vector<NoteID>> early_news_;  // before on_news_ was set
  bool early_news_overflowed_ = false;
  BytesHandler on_ephemeral_;
  BytesHandler on_person_;
  BytesHandler on_personal_;
  AssistHandler on_assist_;
  ChunkAskHandler on_chunk_ask_;
  std::vector<std::pair<uint64_t, wire::Request>> early_asks_;  // before on_chunk_ask_ was set

  std::atomic<int64_t> waiting_{0};
  std::atomic<int32_t> blocked_{0};
  std::atomic<bool> beating_{false};
  base::Mutex beat_mu_;  // guards beat_
  std::stop_source done_;
  AssistStreams assist_;

  // Declared last: destroyed first, while everything their tasks touch still stands.
  TaskPool calls_;     // handler calls and quick requests
  TaskPool requests_;  // assistant streams, the long requests
  // Ephemeral messages are states (where a device is), so each must land after the one sent
  // before it: their handler runs one call at a time, in the order the messages came.
  TaskPool ordered_;
  std::thread beat_;
  std::thread keepalive_;
  std::thread reader_task_;
};

// ---- Opening ----

// Dials a session on `scope` over `conn` as `own_device` (this device's id in the vault, or within
// the shared scope). On the home scope the opening carries this device's proof and checks the
// answering device's. On an error the connection is the caller's to close.
base::Result<std::shared_ptr<Session>> DialSessionScope(std::shared_ptr<base::NetConn> conn,
                                                        const Keyring& ring,
                                                        const DeviceID& own_device,
                                                        const ScopeID& scope,
                                                        const SessionOptions& options = {});

// Serves one incoming connection: the channel as responder, the opening exchange, then
// `on_session` (when set) with the new session, and waits for its end. Gives the session's Err(),
// or the opening's error; none when the connection closes before any request. The connection is
// closed when it returns.
base::Result<void> ServeSessions(std::shared_ptr<base::NetConn> conn, const Keyring& ring,
                                 const std::function<void(std::shared_ptr<Session>)>& on_session,
                                 const DeviceID& own_device, const SessionOptions& options = {});
// The same, answering as the id `own_device_in` gives for the scope the dialler opened: this
// device's id in the vault that holds it, so a shared scope's peers never learn its home id.
using OwnDeviceIn = std::function<DeviceID(const ScopeID&)>;
base::Result<void> ServeSessions(std::shared_ptr<base::NetConn> conn, const Keyring& ring,
                                 const std::function<void(std::shared_ptr<Session>)>& on_session,
                                 const OwnDeviceIn& own_device_in,
                                 const SessionOptions& options = {});

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_SESSION_H_
