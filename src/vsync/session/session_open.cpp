// Opening a session: the channel, then one request and one answer that name the two devices and
// the protocol version. On the vault's home scope each device also proves that it is the device it
// names, with a signature by its own key over this session's handshake.
#include <fmt/format.h>

#include <utility>

#include "base/x25519_sign.h"
#include "vsync/session/session.h"

namespace tavry::vsync {

// Puts the new session under a shared_ptr before calling Start, so it already has its owner when
// it begins to work.
class SessionMaker {
 public:
  static std::shared_ptr<Session> Make(Session::Parts parts) {
    std::shared_ptr<Session> session(new Session(std::move(parts)));
    session->Start();
    return session;
  }
};

namespace {

// What a device proof signs: the role, both nonces, the scope and the devices, so that a proof
// is good for one side of one session only.
std::vector<uint8_t> ProofMessage(std::string_view role, const Handshake& h, const DeviceID& signer,
                                  const DeviceID& other) {
  // Signer and checker must build the same bytes, so the order here is part of the protocol. The
  // dialler signs with role "dial" and an all-zero `other`, because it has not yet learned who
  // answers; the answerer signs with "answer" and the dialler's id.
  return base::Concat({base::Bytes("tavry/session-device/v1"), base::Bytes(role), h.ni, h.nr,
                       h.proven.scope, signer, other});
}

gob::Bytes Proof(const Keyring& ring, std::string_view role, const Handshake& h,
                 const DeviceID& signer, const DeviceID& other) {
  auto proof = ring.SignAsDevice(ProofMessage(role, h, signer, other));
  return gob::Bytes(proof.begin(), proof.end());
}

// Whether `device` is listed in the ring's key file and `proof` is its signature.
bool Proven(const Keyring& ring, std::string_view role, const Handshake& h, const DeviceID& device,
            const DeviceID& other, const gob::Bytes& proof) {
  // A device that the ring does not list has no key to check against, so it fails here without any
  // signature check.
  std::optional<PubKey> pub = ring.DevicePub(device);
  return pub && base::X25519Verify(*pub, ProofMessage(role, h, device, other), proof);
}

struct Opened {
  std::shared_ptr<base::NetConn> conn;
  Channel channel;
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
};

// The channel is moved into `out` first, because the reader and writer are built on the stream
// that it points to.
Opened OverChannel(std::shared_ptr<base::NetConn> conn, Channel channel) {
  Opened out{std::move(conn), std::move(channel), nullptr, nullptr};
  out.reader = std::make_unique<RecordReader>(*out.channel.stream);
  out.writer = std::make_unique<RecordWriter>(*out.channel.stream);
  return out;
}

Session::Parts PartsOf(Opened opened, const DeviceID& peer, const DeviceID& initiator,
                       const Keyring& ring, const SessionOptions& options) {
  Session::Parts parts;
  // Read from the handshake before the channel is moved out of `opened` below.
  parts.scope = opened.channel.handshake.proven.scope;
  parts.home = parts.scope == ring.HomeScope();
  parts.conn = std::move(opened.conn);
  parts.channel = std::move(opened.channel);
  parts.reader = std::move(opened.reader);
  parts.writer = std::move(opened.writer);
  parts.peer = peer;
  parts.initiator = initiator;
  parts.options = options;
  return parts;
}

// An absolute point in time, so the handshake, the request and the answer share one allowance
// instead of getting opening_wait each.
base::Deadline OpeningDeadline(const SessionOptions& options) {
  return std::chrono::steady_clock::now() + options.settings.opening_wait;
}

}  // namespace

// Runs the dialling side: handshake, one request, one answer, then the checks on that answer. A
// session is made only after all of them pass.
base::Result<std::shared_ptr<Session>> DialSessionScope(std::shared_ptr<base::NetConn> conn,
                                                        const Keyring& ring,
                                                        const DeviceID& own_device,
                                                        const ScopeID& scope,
                                                        const SessionOptions& options) {
  std::optional<ScopeAuth> auth = ring.AuthFor(scope);
  // Without a key for the scope the dial ends before anything is sent on the connection.
  if (!auth || auth->key.IsZero()) return ErrSyncAuthFailed;
  conn->SetDeadline(OpeningDeadline(options));
  TAVRY_ASSIGN_OR_RETURN(Channel channel, SecureChannel(*conn, ring, true, auth));
  Opened opened = OverChannel(conn, std::move(channel));
  // `h` points into `opened`, so every use of it has to come before `opened` is moved into
  // PartsOf.
  const Handshake& h = opened.channel.handshake;
  bool home = scope == ring.HomeScope();

  wire::Request opening;
  opening.kind = "session";
  opening.proto = kSessionProto;
  opening.device = wire::DeviceID{own_device};
  if (home) opening.proof = Proof(ring, "dial", h, own_device, {});
  TAVRY_RETURN_IF_ERROR(opened.writer->Write(opening));
  TAVRY_ASSIGN_OR_RETURN(wire::Response answer, opened.reader->Read<wire::Response>());
  // The error text is checked before the version because a refusal carries only `err` and leaves
  // proto at 0. In the other order each refusal would be reported as a version mismatch, 0 against
  // 1.
  if (!answer.err.empty()) {
    return base::Error::WrapText(
        fmt::format("vsync: the peer did not accept a session: {}", answer.err), ErrSessionRefused);
  }
  if (answer.proto != kSessionProto) {
    return base::Error::WrapText(
        fmt::format("vsync: the peer speaks another session protocol version: it answered "
                    "version {} and this build speaks {}",
                    answer.proto, kSessionProto),
        ErrSessionVersion);
  }
  // The answer names the peer, and its signature covers this handshake and our own id. Outside the
  // home scope no proof is sent or checked.
  if (home && !Proven(ring, "answer", h, answer.device, own_device, answer.proof)) {
    return ErrAnswererUnproven;
  }
  // The deadline was for the opening only; left in place it would cut off the running session.
  conn->SetDeadline(base::kNoDeadline);
  return SessionMaker::Make(PartsOf(std::move(opened), answer.device, own_device, ring, options));
}

namespace {

// Sets nothing but the error text, so a refused dialler learns neither this device's id nor its
// proof. Callers ignore the write's result and return their own reason for refusing.
base::Result<void> Refuse(RecordWriter& writer, std::string text) {
  wire::Response refusal;
  refusal.err = std::move(text);
  return writer.Write(refusal);
}

// Runs the serving side and blocks until the session is over, so its result covers both a failed
// opening and the way the session ended.
base::Result<void> Serve(const std::shared_ptr<base::NetConn>& conn, const Keyring& ring,
                         const std::function<void(std::shared_ptr<Session>)>& on_session,
                         const OwnDeviceIn& own_device_in, const SessionOptions& options) {
  conn->SetDeadline(OpeningDeadline(options));
  TAVRY_ASSIGN_OR_RETURN(Channel channel, SecureChannel(*conn, ring, false, std::nullopt));
  Opened opened = OverChannel(conn, std::move(channel));
  const Handshake& h = opened.channel.handshake;
  base::Result<wire::Request> asked = opened.reader->Read<wire::Request>();
  if (!asked.ok()) {
    // A dialler that leaves after the handshake without asking for anything is a normal end, not a
    // failure.
    if (base::Is(asked.error(), base::ErrEndOfStream)) return base::Ok();
    return asked.error();
  }
  // The kind is checked before the version: a "ping" sent as the first request is refused as
  // malformed whatever its proto says.
  if (asked->kind != "session") {
    (void)Refuse(*opened.writer, std::string(kMalformedRequest));
    return ErrSessionOnly;
  }
  if (asked->proto != kSessionProto) {
    (void)Refuse(*opened.writer,
                 fmt::format("session protocol {} is not spoken here (this build speaks {})",
                             asked->proto, kSessionProto));
    return base::Error::WrapText(
        fmt::format("vsync: the peer speaks another session protocol version: the dialer asked "
                    "for version {} and this build speaks {}",
                    asked->proto, kSessionProto),
        ErrSessionVersion);
  }
  DeviceID dialler = asked->device;
  bool home = h.proven.scope == ring.HomeScope();
  // Looked up only now because the device's own id may depend on the scope, which the handshake
  // has just settled.
  const DeviceID own_device = own_device_in(h.proven.scope);
  // Checked before the answer is built, so an unproven dialler gets a refusal and not a signed
  // answer.
  if (home && !Proven(ring, "dial", h, dialler, {}, asked->proof)) {
    (void)Refuse(*opened.writer, ErrDialerUnproven.Text());
    return ErrDialerUnproven;
  }
  wire::Response answer;
  answer.proto = kSessionProto;
  answer.device = wire::DeviceID{own_device};
  if (home) answer.proof = Proof(ring, "answer", h, own_device, dialler);
  TAVRY_RETURN_IF_ERROR(opened.writer->Write(answer));
  conn->SetDeadline(base::kNoDeadline);

  // On this side the dialler is both peer and initiator; in DialSessionScope the initiator is the
  // own device.
  std::shared_ptr<Session> session =
      SessionMaker::Make(PartsOf(std::move(opened), dialler, dialler, ring, options));
  // The session is already started here, so news can arrive before the callback sets a handler;
  // OnNews hands over what was kept until then.
  if (on_session) on_session(session);
  session->WaitDone();
  std::optional<base::Error> err = session->Err();
  if (err) return *err;
  return base::Ok();
}

}  // namespace

base::Result<void> ServeSessions(std::shared_ptr<base::NetConn> conn, const Keyring& ring,
                                 const std::function<void(std::shared_ptr<Session>)>& on_session,
                                 const DeviceID& own_device, const SessionOptions& options) {
  // Capturing own_device by reference works because the call below returns only after the session
  // has ended.
  return ServeSessions(
      std::move(conn), ring, on_session, [&own_device](const ScopeID&) { return own_device; },
      options);
}

base::Result<void> ServeSessions(std::shared_ptr<base::NetConn> conn, const Keyring& ring,
                                 const std::function<void(std::shared_ptr<Session>)>& on_session,
                                 const OwnDeviceIn& own_device_in, const SessionOptions& options) {
  // Each way out of Serve comes back here, so the connection is closed after a refusal, a failed
  // opening or a finished session alike, and a failing Close does not replace the result.
  base::Result<void> served = Serve(conn, ring, on_session, own_device_in, options);
  (void)conn->Close();
  return served;
}

}  // namespace tavry::vsync
