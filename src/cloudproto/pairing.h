// The node's part in pairing two devices: the hosting device's slot and the invites of devices
// that join it ('H', 'K'), and the joining device's request for a slot ('G'). The pairing itself
// then runs over the joined connection, given here as a function.
//
// Thread safety: each function belongs to the one task that runs its connection.
#ifndef TAVRY_CLOUDPROTO_PAIRING_H_
#define TAVRY_CLOUDPROTO_PAIRING_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"

namespace tavry::cloudproto {

inline const base::Error ErrInvalidPairingCode = base::Error::New("invalid pairing code");
inline const base::Error ErrPairingTriesUsed =
    base::Error::New("the pairing code was tried too often; the hosting ended");

// A hosting lasts this long and takes this many failed pairings, so that no one can guess the
// code's secret online for as long as they like.
inline constexpr int kMaxPairingTries = 3;
inline constexpr std::chrono::minutes kPairingHostingLife{10};

// 'H': reads the PairHostResp the node sends unasked and gives its slot, with which the pairing
// code handed to the user begins (then a "-"). The node's `Err` fails and closes `conn`, and so
// does a read error.
base::Result<std::string> ReadPairHost(base::NetConn& conn);

// A fresh connection to the same node, not yet given a service code.
using Dial = std::function<base::Result<std::unique_ptr<base::NetConn>>()>;
// One side of the pairing over a joined connection.
using PairSide = std::function<base::Result<void>(base::NetConn& conn)>;

// The hosting task: reads PairInvite messages from `host` one after another; for each, dials a
// fresh connection with code 'K', writes PairAcceptReq with the invite's session and runs
// `host_side` on it. A pairing that fails is logged as "[pair] a device did not pair: <error>" and
// the next invite awaited. Ends at the first pairing that succeeds (success), a read error on
// `host` (that error; reads stop kPairingHostingLife after the start) or the kMaxPairingTries-th
// failed pairing (ErrPairingTriesUsed), closing `host` each way.
base::Result<void> ServePairInvites(base::NetConn& host, const Dial& dial,
                                    const PairSide& host_side);

// The slot a pairing code names: the code trimmed and upper-cased, up to its first "-", which
// must have characters on both sides; ErrInvalidPairingCode otherwise.
base::Result<std::string> PairingSlot(std::string_view code);
// The secret a pairing code carries: the code trimmed and upper-cased, after its first "-";
// ErrInvalidPairingCode where PairingSlot fails.
base::Result<std::string> PairingSecret(std::string_view code);

// The secret a pairing host shows after its slot: kPairSecretLength characters (30 bits) of
// kPairSecretAlphabet from the secure random source, short enough to type; the host's limit of
// kMaxPairingTries failed pairings bounds guessing. It holds no 0, 1, I or O, which a reader
// takes for one another. The node never sees it; only the slot is the node's.
inline constexpr std::string_view kPairSecretAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr size_t kPairSecretLength = 6;
std::string RandomSecret();

// A pairing code as typed: trimmed and upper-cased, split at its first "-", which must have
// characters on both sides (a second "-" stays in the secret). Nothing for any other code.
struct PairCode {
  std::string slot;
  std::string secret;
};
std::optional<PairCode> SplitPairCode(std::string_view code);

// 'G': writes PairJoinReq for `slot` and reads PairJoinResp; the node's `Err` fails. On success
// the caller runs the joining side on the same connection.
base::Result<void> JoinPairing(base::Conn& conn, std::string_view slot);

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_PAIRING_H_
