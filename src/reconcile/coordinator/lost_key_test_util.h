// Takes a note out of this device's reach in a test: the note is given to a sharing scope whose
// keys this device does not hold, as though it had been shared into a scope this device is not a
// member of. Its stored chunks and slots stay as they are, and no key here opens them any more.
#ifndef TAVRY_RECONCILE_COORDINATOR_LOST_KEY_TEST_UTIL_H_
#define TAVRY_RECONCILE_COORDINATOR_LOST_KEY_TEST_UTIL_H_

#include <memory>

#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

inline void PutOutOfReach(vsync::Keyring& ring, const vsync::NoteID& note) {
  auto set = std::make_shared<vsync::ScopeSet>(*ring.Scopes());
  vsync::ScopeID elsewhere{};
  elsewhere.fill(0x5c);
  set->owner[note] = elsewhere;
  ring.SetScopes(std::move(set));
}

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_LOST_KEY_TEST_UTIL_H_
