/*
 * Pairs two devices that share a short secret: a CPace exchange turns it into a key, and that key
 * seals one hello from the joining device and one grant back. The two sides run in mirrored order,
 * each reading where the other writes, so a change to the sequence on one side has to be made on
 * the other as well.
 */
#include "vsync/pairing/pairing.h"

#include <string>

#include "vsync/pairing/cpace.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_records.h"
#include "vsync/pairing/sealed_records.h"

namespace tavry::vsync {

using base::Result;

namespace {

// The channel identifier: the pairing of this program, so that no exchange of another protocol
// over the same secret gives the same key.
constexpr std::string_view kChannel = "tavry/device-pairing/v1";

}  // namespace

Result<base::Key32> PakeExchange(base::Conn& conn, std::string_view secret, std::string_view slot,
                                 bool joining) {
  return PakeExchangeOn(conn, kChannel, secret, slot, joining);
}

Result<base::Key32> PakeExchangeOn(base::Conn& conn, std::string_view channel,
                                   std::string_view secret, std::string_view slot, bool joining) {
  // Secret, channel and slot all feed the key, so both sides must pass the same three. A
  // difference is not noticed here; it yields different keys, and the accepting device finds out
  // when the hello does not open.
  CpaceParty party(base::Bytes(secret), base::Bytes(channel), base::Bytes(slot));
  std::vector<uint8_t> peer;
  // The joining side speaks first and the accepting side listens first; if both began by reading,
  // each would wait for the other.
  if (joining) {
    TAVRY_RETURN_IF_ERROR(WritePairingFrame(conn, party.Message()));
    TAVRY_ASSIGN_OR_RETURN(peer, ReadPairingFrame(conn));
  } else {
    TAVRY_ASSIGN_OR_RETURN(peer, ReadPairingFrame(conn));
  }
  // The joining device's point comes first in the transcript on both sides.
  TAVRY_ASSIGN_OR_RETURN(CpaceIsk isk, party.Finish(peer, /*initiator=*/joining));
  // Sent only after Finish has taken the peer's point, so an exchange that fails there ends
  // without a reply.
  if (!joining) TAVRY_RETURN_IF_ERROR(WritePairingFrame(conn, party.Message()));
  return base::Key32(std::span<const uint8_t, 32>(isk.data(), 32));
}

Result<PairJoined> PairDeviceJoin(base::Conn& conn, const PairingSide& self) {
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, PakeExchange(conn, self.secret, self.slot, true));
  TAVRY_RETURN_IF_ERROR(WriteSealedRecord(conn, key, DevicePairHello{self.device, self.roots}));
  TAVRY_ASSIGN_OR_RETURN(DevicePairGrant grant, ReadSealedRecord<DevicePairGrant>(conn, key));
  // Checked before opening, so that a grant without a set gets an error of its own rather than a
  // failure to open.
  if (grant.set.empty()) return ErrNoPersonSetHandedOver;
  // grant.device is still needed here to open the set, so it is moved out only in the return
  // below.
  TAVRY_ASSIGN_OR_RETURN(PersonSet set, OpenPersonSet(grant.set, grant.device, self.device_file));
  return PairJoined{std::move(grant.device), std::move(grant.roots), std::move(set), grant.first};
}

Result<PairAccepted> PairDeviceAccept(base::Conn& conn, const PairingSide& self,
                                      const PairAdmit& admit) {
  TAVRY_ASSIGN_OR_RETURN(base::Key32 key, PakeExchange(conn, self.secret, self.slot, false));
  TAVRY_ASSIGN_OR_RETURN(DevicePairHello hello, ReadSealedRecord<DevicePairHello>(conn, key));
  // Checked before admit is called, so the callback does not see a device without an id or keys,
  // and the set is not sealed to a zero box key.
  if (IsZero(hello.device.id) || IsZero(hello.device.box_pub) || hello.device.sign_pub.empty()) {
    return ErrNoPersonLevelDevice;
  }
  // Admission decides before anything is handed over: if admit gives an error, no set is sealed
  // and no grant is written.
  TAVRY_ASSIGN_OR_RETURN(PairAdmission admitted, admit(hello.device));
  // Sealed to the box key from the hello, on top of the session key that seals the grant as a
  // whole, so the joining device needs its own device file to open the set.
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> sealed,
                         SealPersonSet(admitted.set, self.device_file, hello.device.box_pub));
  DevicePairGrant grant{self.device, self.roots, std::move(sealed), admitted.first};
  TAVRY_RETURN_IF_ERROR(WriteSealedRecord(conn, key, grant));
  return PairAccepted{std::move(hello.device), std::move(hello.roots)};
}

}  // namespace tavry::vsync
