/*
 * Runs the device's half of each node service. StartService sends the code first, then one of the
 * exchanges follows on the same connection. Most go through Exchange, which turns the node's Err
 * into an error; the multiplexed hello and recovery call Ask directly because they treat that text
 * in their own way.
 */
#include "cloudproto/services.h"

#include <algorithm>
#include <set>

#include "base/log.h"
#include "base/mutex.h"
#include "cloudproto/message.h"
#include "wsconn/node_text.h"

namespace tavry::cloudproto {

using base::Error;
using base::Result;

namespace {

constexpr std::string_view kUnknownRecovery = "unknown recovery request";

base::Deadline In(std::chrono::steady_clock::duration d) {
  return std::chrono::steady_clock::now() + d;
}

// One request, one reply; a non-empty Err is the error.
template <typename Req, typename Resp>
Result<Resp> Exchange(base::Conn& conn, const Req& req) {
  TAVRY_ASSIGN_OR_RETURN(Resp resp, (Ask<Resp>(conn, req)));
  if (!resp.err.empty()) return Error::New(resp.err);
  return resp;
}

std::vector<PeerInfo> Distinct(const std::vector<PeerInfo>& peers) {
  std::set<DeviceID> seen;
  std::vector<PeerInfo> out;
  // Repeats don't count towards kMaxPeers, since the limit is checked against the peers kept. A
  // list of devices 3, 1, 3, 2, 1 comes out as 3, 1, 2.
  for (const PeerInfo& p : peers) {
    if (out.size() == kMaxPeers) break;
    if (seen.insert(p.device).second) out.push_back(p);
  }
  return out;
}

}  // namespace

Result<void> StartService(base::NetConn& conn, Service service) {
  const char code = static_cast<char>(service);
  auto written = conn.Write(std::string_view(&code, 1));
  if (written.ok()) return base::Ok();
  (void)conn.Close();
  return Error::Wrap("cloud: ", written.error());
}

Result<void> MuxHelloExchange(base::NetConn& conn) {
  // Set before the hello is written, so the time spent writing counts against the wait too.
  conn.SetReadDeadline(In(kMuxHelloWait));
  auto resp = Ask<MuxHelloResp>(conn, MuxHello{});
  if (!resp.ok() || !resp->err.empty()) {
    (void)conn.Close();
    if (!resp.ok()) return resp.error();
    // The text is the node's alone, while base::Is still finds ErrMuxRefused; that is how a caller
    // tells a refusal from a broken connection.
    return Error::WrapText(resp->err, ErrMuxRefused);
  }
  // The connection lives on, and a deadline left in place would fail the multiplexer's later
  // reads.
  conn.SetReadDeadline(base::kNoDeadline);
  return base::Ok();
}

bool ServiceDoor::Open(Clock::time_point now) const {
  base::MutexLock lock(mu_);
  // A new door has shut_until_ at the clock's epoch and so starts open. The end of the shut time
  // itself counts as open.
  return now >= shut_until_;
}

void ServiceDoor::Shut(Clock::time_point now) {
  base::MutexLock lock(mu_);
  // Shutting again replaces the end time and doesn't add to it.
  shut_until_ = now + shut_for_;
}

void LogMuxRefused(std::string_view address, std::string_view reason) {
  // The 10m0s is fixed text that matches kMuxDoorShut (600 s); the two have to change together.
  base::Logf(
      "[cloud] the node at {} refused the multiplexed hello ({}); the door is tried again in 10m0s",
      address, wsconn::QuoteNodeText(reason));
}

Result<void> Poke(base::Conn& conn, const PokeReq& req) {
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  TAVRY_RETURN_IF_ERROR((Exchange<PokeReq, PokeResp>(conn, req)));
  return base::Ok();
}

Result<void> Announce(base::Conn& conn, const AnnounceReq& req) {
  TAVRY_RETURN_IF_ERROR((Exchange<AnnounceReq, AnnounceResp>(conn, req)));
  return base::Ok();
}

Result<std::vector<PeerInfo>> Presence(base::Conn& conn, const PresenceReq& req) {
  TAVRY_ASSIGN_OR_RETURN(PresenceResp resp, (Exchange<PresenceReq, PresenceResp>(conn, req)));
  return Distinct(resp.peers);
}

Result<std::vector<PeerInfo>> Lookup(base::Conn& conn, const LookupReq& req) {
  TAVRY_ASSIGN_OR_RETURN(LookupResp resp, (Exchange<LookupReq, LookupResp>(conn, req)));
  return Distinct(resp.peers);
}

Result<PushResp> Push(base::NetConn& conn, const PushReq& req) {
  conn.SetDeadline(In(kPushWait));
  auto resp = Exchange<PushReq, PushResp>(conn, req);
  // Cleared after a failure as well, because the connection stays open and belongs to the caller.
  conn.SetDeadline(base::kNoDeadline);
  return resp;
}

std::vector<PushReq> PushBatches(const PushReq& req) {
  std::vector<PushReq> batches;
  size_t at = 0;
  do {
    // These values are positional and must follow the member order of PushReq.
    PushReq batch{{}, req.service, req.token, req.app, req.sandbox, req.drop};
    // With 1,025 names and a limit of 512, the batches take 512, 512 and 1. Without names n is 0,
    // and the loop body still runs once.
    size_t n = std::min(kMaxPushNames, req.names.size() - at);
    batch.names.assign(req.names.begin() + at, req.names.begin() + at + n);
    batches.push_back(std::move(batch));
    at += n;
  } while (at < req.names.size());
  return batches;
}

Result<RecoveryResp> RecoveryAnswer(base::NetConn& conn, const RecoveryReq& req) {
  conn.SetDeadline(In(kRecoveryWait));
  auto resp = Ask<RecoveryResp>(conn, req);
  (void)conn.Close();
  return resp;
}

Result<void> RecoveryRespErr(const std::string& err) {
  if (err.empty()) return base::Ok();
  // Only the exact text counts; a longer message that contains it stays an ordinary error.
  if (err == kUnknownRecovery) {
    return Error::WrapText(ErrNodePredatesRecovery.Text() + ": " + err, ErrNodePredatesRecovery);
  }
  return Error::New(err);
}

Result<RecoveryResp> Recovery(base::NetConn& conn, const RecoveryReq& req) {
  TAVRY_ASSIGN_OR_RETURN(RecoveryResp resp, RecoveryAnswer(conn, req));
  TAVRY_RETURN_IF_ERROR(RecoveryRespErr(resp.err));
  return resp;
}

}  // namespace tavry::cloudproto
