/*
 * Ties the fields of the hello and the grant to the names gob writes for them. Each description is
 * a local static, built once on first use and then shared by reference. gob matches fields by
 * name, so renaming a string loses that field between devices that differ.
 */
#include "vsync/pairing/pairing_records.h"

namespace tavry::vsync {

using gob::Bind;

const gob::Record<DevicePairHello>& DevicePairHello::Gob() {
  static const gob::Record<DevicePairHello> record("devicePairHello", "vsync.devicePairHello",
                                                   Bind("Device", &DevicePairHello::device),
                                                   Bind("Roots", &DevicePairHello::roots));
  return record;
}

const gob::Record<DevicePairGrant>& DevicePairGrant::Gob() {
  static const gob::Record<DevicePairGrant> record(
      "devicePairGrant", "vsync.devicePairGrant", Bind("Device", &DevicePairGrant::device),
      Bind("Roots", &DevicePairGrant::roots), Bind("Set", &DevicePairGrant::set),
      Bind("First", &DevicePairGrant::first));
  return record;
}

}  // namespace tavry::vsync
