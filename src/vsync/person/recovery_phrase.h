// The recovery records a person set keeps: the first-version setting (PersonRecovery) and one
// record per second-version phrase (RecoveryPhrase), with the writer keys that may sign for the
// phrase's slots at the relay nodes.
//
//   TAVRY_ASSIGN_OR_RETURN(RecoveryPhrase next, phrase.Rotated());
//   base::Ed25519Sign(next.PrevWriterKey()->span(), rotate_message);
//
// Thread safety: plain values; Rotated draws fresh random bytes.
#ifndef TAVRY_VSYNC_PERSON_RECOVERY_PHRASE_H_
#define TAVRY_VSYNC_PERSON_RECOVERY_PHRASE_H_

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "base/secret.h"
#include "cloudproto/ids.h"
#include "gob/bind.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

struct PersonRecovery {
  base::Key32 seed;        // of the first-version keys; all zero once retired
  int64_t enabled_at = 0;  // when set, or when retired

  static const gob::Record<PersonRecovery>& Gob();
  friend bool operator==(const PersonRecovery&, const PersonRecovery&) = default;
};

// True for an absent setting or an all-zero seed.
bool Retired(const std::optional<PersonRecovery>& recovery);

struct RecoveryPhrase {
  PubKey address{};         // the phrase's slot at the nodes; the record's identity
  gob::Bytes sign_pub;      // the phrase's Ed25519 public key
  PubKey box_pub{};         // the phrase's X25519 public key
  base::Key32 writer;       // seed of the current writer key; all zero once retired
  uint32_t writer_gen = 0;  // 1 when made, one more at each rotation
  base::Key32 prev_writer;  // seed of the writer before; all zero when unknown or retired
  int64_t created_at = 0;
  cloudproto::DeviceID created_by{};
  int64_t retired_at = 0;  // 0 while live

  bool Live() const { return retired_at == 0; }
  // The Ed25519 private key (seed then public half) of `writer`, and its public half.
  base::SecretArray<64> WriterKey() const;
  PubKey WriterPub() const;
  // The private key of `prev_writer`; nothing when it is all zero.
  std::optional<base::SecretArray<64>> PrevWriterKey() const;
  // A copy whose writer is fresh, `prev_writer` the old writer and `writer_gen` one higher.
  base::Result<RecoveryPhrase> Rotated() const;

  static const gob::Record<RecoveryPhrase>& Gob();
  friend bool operator==(const RecoveryPhrase&, const RecoveryPhrase&) = default;
};

namespace internal {

// Folds `arriving` (of the same address) into `stored`: the earliest creation, the writer of the
// higher generation (of one generation the greater seed), the later retirement; a retired record
// holds no writer seeds.
void MergePhrase(RecoveryPhrase& stored, const RecoveryPhrase& arriving);

}  // namespace internal
}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_PERSON_RECOVERY_PHRASE_H_
