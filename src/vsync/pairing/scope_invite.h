// Bringing another person's device into a shared scope over a connection between the two
// devices, with a one-time code both people know: a CPace exchange on the code gives a session
// key, the inviting device sends a sealed ScopeGrant (the scope's keys and what a newcomer needs
// to know), and the joining device answers with a sealed ScopeJoiner (its user and device).
//
//   // inviting device
//   TAVRY_ASSIGN_OR_RETURN(ScopeJoiner joiner, InviteAccept(conn, code, grant));
//   // joining device
//   TAVRY_ASSIGN_OR_RETURN(ScopeGrant grant, InviteJoin(conn, code, fill));
//
// A code of the node's pairing form ("SLOT-SECRET") binds the exchange to that slot; any other
// code is the secret itself. The whole exchange has kInviteLimit on the connection, so a peer
// that goes silent ends it rather than holding the inviting task for ever.
//
// Thread safety: each call runs in its caller's task on a connection of its own.
#ifndef TAVRY_VSYNC_PAIRING_SCOPE_INVITE_H_
#define TAVRY_VSYNC_PAIRING_SCOPE_INVITE_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "gob/bind.h"

namespace tavry::vsync {

inline const base::Error ErrMalformedScopeGrant = base::Error::New("vsync: malformed scope grant");
inline const base::Error ErrEmptyInviteCode =
    base::Error::New("an invitation needs its one-time code");

inline constexpr std::chrono::seconds kInviteLimit{120};

// From the inviting device: the scope and every key generation it holds of it.
struct ScopeGrant {
  std::array<uint8_t, 16> scope{};
  uint16_t gen = 0;  // the current generation
  std::map<uint16_t, std::array<uint8_t, 32>> keys;
  std::string name;  // empty when the inviter could not read the scope's membership document
  std::array<uint8_t, 16> vault{};  // the vault that holds the scope
  gob::Bytes realm_claim;           // that vault's organisation claim
  gob::Bytes founder;               // the scope founder's signing key, as the inviter vouches
  gob::Bytes bucket_admin;          // as the scope's membership document publishes it
  uint16_t bucket_admin_from = 0;

  static const gob::Record<ScopeGrant>& Gob();
  friend bool operator==(const ScopeGrant&, const ScopeGrant&) = default;
};

// From the joining device: its person's user in the scope's vault and the device itself.
struct ScopeJoiner {
  std::array<uint8_t, 16> user{};
  gob::Bytes sign_pub;  // the user's signing key
  std::array<uint8_t, 32> box_pub{};
  std::array<uint8_t, 16> device{};  // the device's id in the scope's vault
  gob::Bytes device_sign;
  gob::Bytes cert;  // the user's certificate of the device's keys at cert_at
  int64_t cert_at = 0;
  std::string name;  // not recorded
  std::string platform;
  std::array<uint8_t, 32> device_box_pub{};  // the device's box key for the scope

  static const gob::Record<ScopeJoiner>& Gob();
  friend bool operator==(const ScopeJoiner&, const ScopeJoiner&) = default;
};

// When an exchange begun now must be over.
inline base::Deadline InviteDeadline() { return std::chrono::steady_clock::now() + kInviteLimit; }

// The inviting side: answers the joiner's opening message, sends `grant` and reads the joiner.
// ErrMalformedScopeGrant for a joiner whose signing key is not 32 bytes, whose user is zero or
// not the one that key gives, whose device key is not 32 bytes, or whose certificate does not
// verify under the signing key over its device, keys and time. ErrEmptyInviteCode before
// anything is read; the exchange's, frames' and codec's errors otherwise (a read or write after
// `deadline` fails with base::ErrDeadlineExceeded). The connection's deadline is cleared on
// return.
base::Result<ScopeJoiner> InviteAccept(base::NetConn& conn, std::string_view code,
                                       const ScopeGrant& grant,
                                       base::Deadline deadline = InviteDeadline());

// The joining side: opens the exchange, reads the grant, lets `fill` answer it and sends the
// answer. ErrMalformedScopeGrant for a grant with a zero scope or without the key of its
// generation, with `fill` not called and nothing sent; fill's error, with nothing sent; the
// errors of InviteAccept otherwise.
using JoinerFill = std::function<base::Result<ScopeJoiner>(const ScopeGrant&)>;
base::Result<ScopeGrant> InviteJoin(base::NetConn& conn, std::string_view code,
                                    const JoinerFill& fill,
                                    base::Deadline deadline = InviteDeadline());

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_SCOPE_INVITE_H_
