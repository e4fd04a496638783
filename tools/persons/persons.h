// tavry-persons: one person's devices as services of their own in one process, against a relay
// node, the way a person adds a device: the outcome of a pairing printed as one JSON line.
//
//   tavry-persons pair --node ADDR --dir DIR [--notes N] [--wait SECONDS]
//   tavry-persons revoke --node ADDR --dir DIR [--notes N] [--wait SECONDS]
//   tavry-persons recover --node ADDR --dir DIR [--notes N] [--wait SECONDS]
//   tavry-persons third --node ADDR --dir DIR [--notes N] [--wait SECONDS]
//
// "pair": device A holds a vault of N notes (10 when not given) that syncs with the node; device
// B, new and empty, pairs by the link A's page shows, opens the vault A names and syncs it. The
// line names how many of A's notes B holds ("notes_b"), whether A's keyring lists B
// ("b_in_a_keyring") and whether the two hold a live session ("session"), each as it stands once
// all came about or the wait (180 s when not given) ran out. DIR must be new or empty: it holds
// both devices' identity and settings folders and their vault folders. The node is dialled over
// TLS; a private CA is named by TAVRY_CLOUD_CA as for the program.
//
// "revoke": device C pairs with A as B does in "pair", and once that outcome holds A removes C
// from the person, waits until the vault's keyring and sessions have let C go, writes 5 notes and
// syncs them; C then takes in its mailbox and runs a round of its own. The line names how many
// of the 5 notes C holds ("c_opened"), which is 0 when the revocation holds.
//
// "recover": device A holds a vault of N notes and makes a recovery phrase; a new machine with an
// empty identity folder recovers from the words, makes the vault's folder from its entry, opens
// it and syncs, then writes 5 notes of its own and syncs them. The line says whether the new
// machine's roots are A's ("same_roots"), how many of A's notes it holds ("notes_new"), whether
// A's person set names the new machine ("named_on_a") and how many of its 5 notes A holds
// ("notes_on_a"), once all arrived or the wait ran out.
// "third": B pairs with A as in "pair" and, once that holds, goes offline; C pairs with A and
// writes 5 notes; B's program starts again on its folder. The line says whether B's keyring lists
// C ("c_in_b_keyring") and how many of C's 5 notes B holds ("notes_on_b").
#ifndef TAVRY_PERSONS_PERSONS_H_
#define TAVRY_PERSONS_PERSONS_H_

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::persons {

inline constexpr int kMaxNotes = 100000;
inline constexpr int kMaxWaitSeconds = 3600;

enum class Command { kPair, kRevoke, kRecover, kThird };

struct Options {
  Command command = Command::kPair;
  std::string node;  // the node's address, as the program dials it
  std::string dir;
  int notes = 10;
  std::chrono::seconds wait{180};
};

// Fails with "persons: <reason>" for a missing or unknown command, an unknown flag, a flag
// without its value, a count or wait that is not a number within its bounds, or a missing --node
// or --dir.
base::Result<Options> ParseOptions(std::span<const std::string_view> args);

struct PairOutcome {
  int notes = 0;    // A's notes
  int notes_b = 0;  // of those, the ones B holds
  bool b_in_a_keyring = false;
  bool session = false;
  bool Holds() const { return notes_b == notes && b_in_a_keyring && session; }
};

// Plays "pair" in `options.dir`; an error when a step before the waiting failed (DIR in use, the
// vault not made, the link not shown, the pairing refused, B's vault not opened).
base::Result<PairOutcome> Pair(const Options& options);

// The notes A writes after C's revocation.
inline constexpr int kWrittenAfter = 5;

struct RevokeOutcome {
  int c_opened = 0;  // of the notes A wrote after the revocation, the ones C holds
  bool Holds() const { return c_opened == 0; }
};

// Plays "revoke" in `options.dir`; an error when a step before the looking failed, the pairing's
// outcome among them (it never held, so nothing was revoked).
base::Result<RevokeOutcome> Revoke(const Options& options);

struct RecoverOutcome {
  int notes = 0;  // A's notes
  bool same_roots = false;
  int notes_new = 0;        // of A's notes, the ones the new machine holds
  bool named_on_a = false;  // A's person set lists the new machine as a live device
  int notes_on_a = 0;       // of the notes the new machine wrote, the ones A holds
  bool Holds() const {
    return same_roots && notes_new == notes && named_on_a && notes_on_a == kWrittenAfter;
  }
};

// Plays "recover" in `options.dir`; an error when a step before the waiting failed (the phrase
// not made, the recovery refused, the vault not opened).
base::Result<RecoverOutcome> Recover(const Options& options);

struct ThirdOutcome {
  bool c_in_b_keyring = false;
  int notes_on_b = 0;  // of the notes C wrote, the ones B holds
  bool Holds() const { return c_in_b_keyring && notes_on_b == kWrittenAfter; }
};

// Plays "third" in `options.dir`; an error when a step before the looking failed.
base::Result<ThirdOutcome> Third(const Options& options);

// An outcome as one line of JSON, with its newline.
std::string Describe(const PairOutcome& outcome);
std::string Describe(const RevokeOutcome& outcome);
std::string Describe(const RecoverOutcome& outcome);
std::string Describe(const ThirdOutcome& outcome);

}  // namespace tavry::persons

#endif  // TAVRY_PERSONS_PERSONS_H_
