/*
 * Carries out a device's dealings with the node during pairing, and takes pairing codes apart. A
 * host gets its slot from ReadPairHost, then passes the same connection to ServePairInvites, which
 * runs each pairing on a newly dialled connection while the first one waits to bring the next
 * invite. A joining device sends the slot through JoinPairing. The functions that read a code
 * share SplitCode, so they accept and refuse the same codes.
 */
#include "cloudproto/pairing.h"

#include <array>
#include <cstdint>
#include <utility>

#include "base/crypto.h"
#include "base/log.h"
#include "base/trim_space.h"
#include "cloudproto/message.h"
#include "cloudproto/pair_records.h"
#include "cloudproto/service_codes.h"
#include "cloudproto/services.h"

namespace tavry::cloudproto {

using base::Error;
using base::Result;

namespace {

Result<void> AcceptInvite(const PairInvite& invite, const Dial& dial, const PairSide& host_side) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn, dial());
  TAVRY_RETURN_IF_ERROR(StartService(*conn, Service::kPairAccept));
  // Wrapped in a lambda so that a failed write and either result of host_side all lead to the
  // Close below.
  auto paired = [&]() -> Result<void> {
    TAVRY_RETURN_IF_ERROR(WriteMsg(*conn, PairAcceptReq{invite.session}));
    return host_side(*conn);
  }();
  (void)conn->Close();
  return paired;
}

// The code trimmed and upper-cased, and the place of its first dash, which must have characters
// on both sides.
Result<std::pair<std::string, size_t>> SplitCode(std::string_view code) {
  // Codes are ASCII (a slot and letters or digits): upper-casing past ASCII could only turn a
  // code that cannot match into another that cannot.
  std::string upper(base::TrimSpace(code));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // For " ab12-xy-z " the text is now AB12-XY-Z and dash is 4: slot AB12, secret XY-Z.
  size_t dash = upper.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == upper.size()) {
    return ErrInvalidPairingCode;
  }
  // An index stays valid when the string is moved; a view into it might not.
  return std::pair(std::move(upper), dash);
}

}  // namespace

Result<std::string> ReadPairHost(base::NetConn& conn) {
  PairHostResp resp;
  auto read = ReadMsgLimit(conn, kMaxBody, resp);
  if (!read.ok() || !resp.err.empty()) {
    (void)conn.Close();
    if (!read.ok()) return read.error();
    return Error::New(resp.err);
  }
  return resp.slot;
}

Result<void> ServePairInvites(base::NetConn& host, const Dial& dial, const PairSide& host_side) {
  // One fixed moment, set before the loop, so further invites do not prolong the hosting.
  host.SetReadDeadline(std::chrono::steady_clock::now() + kPairingHostingLife);
  for (int failed = 0;;) {
    PairInvite invite;
    auto read = ReadMsgLimit(host, kMaxBody, invite);
    if (!read.ok()) {
      (void)host.Close();
      return read.error();
    }
    // A failed dial uses up a try just as a failed host_side does.
    auto paired = AcceptInvite(invite, dial, host_side);
    if (paired.ok()) {
      (void)host.Close();
      return base::Ok();
    }
    base::Logf("[pair] a device did not pair: {}", paired.error().Text());
    if (++failed == kMaxPairingTries) {
      (void)host.Close();
      return ErrPairingTriesUsed;
    }
  }
}

Result<std::string> PairingSlot(std::string_view code) {
  TAVRY_ASSIGN_OR_RETURN(auto split, SplitCode(code));
  return split.first.substr(0, split.second);
}

Result<std::string> PairingSecret(std::string_view code) {
  TAVRY_ASSIGN_OR_RETURN(auto split, SplitCode(code));
  return split.first.substr(split.second + 1);
}

std::string RandomSecret() {
  // The remainder below is an index into the alphabet: byte 200 gives 200 % 32 = 8, the letter A.
  static_assert(kPairSecretAlphabet.size() == 32);
  std::array<uint8_t, kPairSecretLength> random{};
  base::RandomBytes(random);
  std::string secret;
  // 256 is a multiple of 32: the low five bits keep every character equally likely.
  for (uint8_t byte : random) secret.push_back(kPairSecretAlphabet[byte % 32]);
  return secret;
}

std::optional<PairCode> SplitPairCode(std::string_view code) {
  Result<std::pair<std::string, size_t>> split = SplitCode(code);
  if (!split.ok()) return std::nullopt;
  return PairCode{split->first.substr(0, split->second), split->first.substr(split->second + 1)};
}

Result<void> JoinPairing(base::Conn& conn, std::string_view slot) {
  // No service code is written here, so conn must already have been given one.
  TAVRY_ASSIGN_OR_RETURN(PairJoinResp resp,
                         Ask<PairJoinResp>(conn, PairJoinReq{std::string(slot)}));
  if (!resp.err.empty()) return Error::New(resp.err);
  return base::Ok();
}

}  // namespace tavry::cloudproto
