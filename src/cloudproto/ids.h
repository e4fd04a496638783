// The value types that relay records share, in the wire form the relay nodes and other devices
// speak. The byte arrays are the plain std::array of the rest of the program with their Go names
// attached, so an id converts either way: `DeviceID{device}` and back by reference.
#ifndef TAVRY_CLOUDPROTO_IDS_H_
#define TAVRY_CLOUDPROTO_IDS_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "gob/bind.h"

namespace tavry::cloudproto {

// Where the devices of one vault, one scope or one bucket meet at a node.
struct Rendezvous : std::array<uint8_t, 32> {
  static constexpr std::string_view kGoName = "Rendezvous";
  static constexpr std::string_view kGoSpelling = "cloudproto.Rendezvous";
};

struct DeviceID : std::array<uint8_t, 16> {
  static constexpr std::string_view kGoName = "DeviceID";
  static constexpr std::string_view kGoSpelling = "cloudproto.DeviceID";
};

struct NoteID : std::array<uint8_t, 16> {
  static constexpr std::string_view kGoName = "NoteID";
  static constexpr std::string_view kGoSpelling = "cloudproto.NoteID";
};

// The key of one stored chunk.
struct ChunkKey {
  NoteID note{};
  std::array<uint8_t, 32> hash{};

  static const gob::Record<ChunkKey>& Gob();
  friend bool operator==(const ChunkKey&, const ChunkKey&) = default;
};

// The header values of a stored chunk.
struct ChunkHead {
  uint8_t kind = 0;
  uint16_t scope_gen = 0;
  uint16_t note_gen = 0;

  static const gob::Record<ChunkHead>& Gob();
  friend bool operator==(const ChunkHead&, const ChunkHead&) = default;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_IDS_H_
