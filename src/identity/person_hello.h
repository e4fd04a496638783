// The person hello between this person's own devices on live home-scope sessions: each side
// tells the other its own person-device record and the person set, sealed so that only the
// addressed device of the same person reads it. The receiver takes up roots it lacked, records
// the sender and the vaults it runs in, merges the set and answers only when it learned
// something, so both sides agree after one round trip and a hello that brings nothing ends the
// exchange.
//
//   InstallPersonHello(hooks);      // publishing the set tells every open vault's live peers
//   WirePersonHello(vault);         // inside OpenOptions::attach, after PersonVault::AttachTo
//
// Every hello is judged against "person.json" as it stands; nothing is kept between hellos. A
// refused hello (not from a live device of the person, not for this device, cut short, not
// opening) is dropped without a word or an answer.
//
// Thread safety: any task of the vault; each incoming hello runs in a counted task of its own.
#ifndef TAVRY_IDENTITY_PERSON_HELLO_H_
#define TAVRY_IDENTITY_PERSON_HELLO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "identity/person_vault.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_hello.h"
#include "vsync/session/session.h"

namespace tavry::identity {

// The largest hello frame: a session refuses messages over 8 MiB, and the frame travels inside
// one with a little of its own.
inline constexpr size_t kMaxHelloFrame = vsync::kMaxSessionMessage - 4096;

// The frame meant for the person's device that runs `peer` in this vault: one entry when the
// set names that device, else one per other live device of the person in set order, as many as
// fit under kMaxHelloFrame and at most 255 (the rest are left out, logged once per vault).
// Empty without a person, for the zero id or this vault's own device, when the set cannot be
// read, without a recipient or when encoding fails.
std::vector<uint8_t> SealPerson(PersonVault& pv, const vsync::DeviceID& peer);

// The hello of `frame` that came from vault device `from`; nothing for any refusal.
std::optional<vsync::PersonHello> OpenPerson(PersonVault& pv, base::ByteSpan frame,
                                             const vsync::DeviceID& from);

// Takes in one hello from `session` and answers on it when something was learned.
void AbsorbPersonHello(PersonVault& pv, vsync::Session& session, base::ByteSpan frame);

// Seals a fresh hello for every live home-scope session of the vault and sends each on a task
// of its own; send errors are dropped.
void TellPeersPerson(PersonVault& pv);

// Installs the "person" handler on a home-scope session (each message absorbed in a counted
// task of the vault); nothing for another scope.
void WirePerson(PersonVault& pv, const std::shared_ptr<vsync::Session>& session);

// Lets the vault's live-session layer wire every session it adopts and greet its peer with a
// hello. Nothing for a vault without the person part or the live sessions.
void WirePersonHello(reconcile::Coordinator& vault);

// Points the person's tell_peers_person hook at TellPeersPerson.
void InstallPersonHello(reconcile::PersonHooks& hooks);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_HELLO_H_
