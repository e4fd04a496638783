// The two records of a pairing, each encoded by itself (with its own type description) into one
// sealed pairing frame: the joining device's hello and the accepting device's grant.
#ifndef TAVRY_VSYNC_PAIRING_PAIRING_RECORDS_H_
#define TAVRY_VSYNC_PAIRING_PAIRING_RECORDS_H_

#include <array>
#include <cstdint>
#include <vector>

#include "gob/bind.h"
#include "vsync/person/person_records.h"

namespace tavry::vsync {

struct DevicePairHello {
  PersonDevice device;  // the joining device's person-level record
  std::vector<RootEntry> roots;

  static const gob::Record<DevicePairHello>& Gob();
  friend bool operator==(const DevicePairHello&, const DevicePairHello&) = default;
};

struct DevicePairGrant {
  PersonDevice device;  // the accepting device's person-level record
  std::vector<RootEntry> roots;
  gob::Bytes set;                   // the person set sealed to the joining device
  std::array<uint8_t, 16> first{};  // a vault the new device may open first; zero for none

  static const gob::Record<DevicePairGrant>& Gob();
  friend bool operator==(const DevicePairGrant&, const DevicePairGrant&) = default;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PAIRING_PAIRING_RECORDS_H_
