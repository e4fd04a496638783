// The payloads devices hand each other beside news: a device's presence in a note (the body of an
// "eph" session message) and the changes carried to the peers on a note (the payload of a frame
// published through the node). Both are self-contained bodies of the typed-record codec, each
// made by a fresh encoder, so that every body carries its own type descriptions.
//
//   base::Result<std::string> body = EncodePresence(msg);
//   base::Result<PresenceMsg> back = DecodePresence(*body);
//
// The codec sends a record, not a bare list, at the top: the carried notes travel as the one
// field "Notes" of a record.
//
// Thread safety: pure functions.
#ifndef TAVRY_SYNCROUND_SESSION_PAYLOADS_H_
#define TAVRY_SYNCROUND_SESSION_PAYLOADS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gob/bind.h"
#include "vsync/session/session_records.h"

namespace tavry::syncround {

// Where a device is in a note, as it tells the other devices of a scope.
struct PresenceMsg {
  std::array<uint8_t, 16> user{};  // the sender's user id in the vault holding the scope
  vsync::wire::DeviceID device{};  // the sender's device id there
  vsync::wire::NoteID note{};      // all zero in a gone message on a shared scope
  std::string anchor, head;        // stable cursors of the selection; empty when not computed
  bool gone = false;               // left the note, or away
  bool has_cursor = false;         // cur_x, cur_y and sel describe a live pointer
  double cur_x = 0, cur_y = 0;
  std::vector<std::string> sel;

  static const gob::Record<PresenceMsg>& Gob();
  friend bool operator==(const PresenceMsg&, const PresenceMsg&) = default;
};

struct CarriedKey {
  vsync::wire::NoteID note{};
  std::array<uint8_t, 32> hash{};

  static const gob::Record<CarriedKey>& Gob();
  friend bool operator==(const CarriedKey&, const CarriedKey&) = default;
};

// The changes of one note that a holder of `base` lacks, each chunk as the sender stores it.
struct CarriedNote {
  vsync::wire::NoteID note{};
  std::vector<std::array<uint8_t, 32>> base;
  std::vector<CarriedKey> keys;
  std::vector<gob::Bytes> chunks;  // one per key, in the same order

  static const gob::Record<CarriedNote>& Gob();
  friend bool operator==(const CarriedNote&, const CarriedNote&) = default;
};

struct CarriedNotes {
  std::vector<CarriedNote> notes;

  static const gob::Record<CarriedNotes>& Gob();
};

base::Result<std::string> EncodePresence(const PresenceMsg& msg);
base::Result<PresenceMsg> DecodePresence(std::string_view body);
base::Result<std::string> EncodeCarried(std::vector<CarriedNote> notes);
base::Result<std::vector<CarriedNote>> DecodeCarried(std::string_view payload);

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_SESSION_PAYLOADS_H_
