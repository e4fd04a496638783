// Person sets for tests and benchmarks: one with a record of every kind, and large ones of many
// vaults, scopes and watches.
#ifndef TAVRY_VSYNC_PERSON_PERSON_SET_TEST_UTIL_H_
#define TAVRY_VSYNC_PERSON_PERSON_SET_TEST_UTIL_H_

#include <cstdint>

#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_set.h"

namespace tavry::vsync::testing {

// 32 bytes of `b`, as a key.
base::Key32 KeyOf(uint8_t b);

// The person-level record of the device `file`, added at time 1.
PersonDevice RecordOf(const DeviceFile& file);

// A set with every record kind and every optional part present, its lists out of order.
PersonSet FullPersonSet();

// `vaults` vaults of `scopes` scopes (two key generations each) and `watches` watches, with ids
// and stamps drawn from `seed`.
PersonSet LargePersonSet(int vaults, int scopes, int watches, uint32_t seed);

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_PERSON_PERSON_SET_TEST_UTIL_H_
