// Devices for the rights lab: a person's identity as the vault holds it, devices certified under
// it, and changes signed by a device as the store seals them.
//
//   LabDevice o1 = AddDevice(lab.doc, lab.owner);
//   SignedChange c = SignChange(o1, lab.owner, note);   // verified through JudgeArrivedChange
#ifndef TAVRY_MEMBERSHIP_MEMBERSHIP_LAB_TEST_UTIL_H_
#define TAVRY_MEMBERSHIP_MEMBERSHIP_LAB_TEST_UTIL_H_

#include "membership/admitter.h"
#include "membership/rights/rights_lab_test_util.h"
#include "vident/identity.h"
#include "vsync/changes/envelope.h"

namespace tavry::membership {

using rights::LabPerson;

struct LabDevice {
  vsync::DeviceID id{};
  base::Ed25519Pair keys;
  std::array<uint8_t, 32> box{};
};

struct SignedChange {
  vsync::ChunkKey key;
  vsync::Attribution attribution;
  vsync::Signature signature{};
};

vident::User UserOf(const LabPerson& p);
Admitter AdmitterOf(const LabPerson& p);
LabDevice NewLabDevice();
// Writes a device record for `member`, certified by `certifier` (the member itself by default).
LabDevice AddDevice(rights::Membership& doc, const LabPerson& member,
                    const LabPerson* certifier = nullptr);
// A change of `note` by `device`, attributed to `as`.
SignedChange SignChange(const LabDevice& device, const LabPerson& as, const vsync::NoteID& note);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_MEMBERSHIP_LAB_TEST_UTIL_H_
