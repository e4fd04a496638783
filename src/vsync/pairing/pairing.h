// Device pairing: a new device joins a person who already has a device. The two share only a
// one-time secret the person carries from one screen to the other; a CPace exchange over it
// (with the node's slot as the session id) gives both a session key, under which the joining
// device sends its hello and the accepting device answers with its grant.
//
//   // accepting (hosting) device, on the connection the node joined
//   TAVRY_ASSIGN_OR_RETURN(PairAccepted got, PairDeviceAccept(conn, pairing, admit));
//   // joining device
//   TAVRY_ASSIGN_OR_RETURN(PairJoined got, PairDeviceJoin(conn, pairing));
//
// Thread safety: each call runs in its caller's task on a connection of its own.
#ifndef TAVRY_VSYNC_PAIRING_PAIRING_H_
#define TAVRY_VSYNC_PAIRING_PAIRING_H_

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "base/conn.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_seal.h"

namespace tavry::vsync {

inline const base::Error ErrNoPersonSetHandedOver =
    base::Error::New("vsync: the pairing device handed over no person set");
inline const base::Error ErrNoPersonLevelDevice =
    base::Error::New("vsync: the joining device named no person-level device");

// What one side brings to a pairing. The references must outlive the call.
struct PairingSide {
  std::string_view secret;  // the part of the pairing code after the dash
  std::string_view slot;    // the part before it: the exchange's session id
  const std::vector<RootEntry>& roots;
  const DeviceFile& device_file;  // the person-level device's key file
  const PersonDevice& device;     // its person-level record
};

// The accepting device's answer to a hello, given by the caller's admit callback.
struct PairAdmission {
  PersonSet set;
  std::array<uint8_t, 16> first{};  // zero for none
};
using PairAdmit = std::function<base::Result<PairAdmission>(const PersonDevice& joining)>;

struct PairJoined {
  PersonDevice device;  // the accepting device's
  std::vector<RootEntry> roots;
  PersonSet set;
  std::array<uint8_t, 16> first{};
};

struct PairAccepted {
  PersonDevice device;  // the joining device's
  std::vector<RootEntry> roots;
};

// The session key of the exchange. The joining device writes its point first and reads the
// other's; the accepting device reads first. ErrCpaceBadPoint for a point that is no point; the
// frames' and the connection's errors.
base::Result<base::Key32> PakeExchange(base::Conn& conn, std::string_view secret,
                                       std::string_view slot, bool joining);
// The same exchange for another protocol: `channel` names it, so that one secret never gives
// two protocols the same key.
base::Result<base::Key32> PakeExchangeOn(base::Conn& conn, std::string_view channel,
                                         std::string_view secret, std::string_view slot,
                                         bool joining);

// Runs the exchange, sends the hello, reads and checks the grant and opens its person set.
// ErrNoPersonSetHandedOver for a grant without a set; OpenPersonSet's errors; a grant that does
// not open (another secret) with the sealed frames' errors.
base::Result<PairJoined> PairDeviceJoin(base::Conn& conn, const PairingSide& self);

// Runs the exchange, reads the hello, asks `admit` and sends the grant. ErrNoPersonLevelDevice
// before `admit` is called for a hello with a zero id or box key or no signing key; admit's error
// with nothing sent; ErrNoSigningKey when this device's file has no signing key.
base::Result<PairAccepted> PairDeviceAccept(base::Conn& conn, const PairingSide& self,
                                            const PairAdmit& admit);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_PAIRING_H_
