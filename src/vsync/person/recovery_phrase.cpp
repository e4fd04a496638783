/*
 * Keeps the recovery records of a person set: their gob field names, the writer keys expanded from
 * stored seeds, rotation to a new writer, and the merge of two copies of one record. Only seeds
 * are stored; each key is derived again on request. An all-zero seed stands for "none", which is
 * how retirement and a missing previous writer are told.
 */
#include "vsync/person/recovery_phrase.h"

#include <algorithm>

#include "base/crypto.h"

namespace tavry::vsync {

using gob::Bind;

const gob::Record<PersonRecovery>& PersonRecovery::Gob() {
  static const gob::Record<PersonRecovery> record("PersonRecovery", "vsync.PersonRecovery",
                                                  Bind("Seed", &PersonRecovery::seed),
                                                  Bind("EnabledAt", &PersonRecovery::enabled_at));
  return record;
}

bool Retired(const std::optional<PersonRecovery>& recovery) {
  return !recovery.has_value() || recovery->seed.IsZero();
}

const gob::Record<RecoveryPhrase>& RecoveryPhrase::Gob() {
  static const gob::Record<RecoveryPhrase> record(
      "RecoveryPhrase", "vsync.RecoveryPhrase", Bind("Address", &RecoveryPhrase::address),
      Bind("SignPub", &RecoveryPhrase::sign_pub), Bind("BoxPub", &RecoveryPhrase::box_pub),
      Bind("Writer", &RecoveryPhrase::writer), Bind("WriterGen", &RecoveryPhrase::writer_gen),
      Bind("PrevWriter", &RecoveryPhrase::prev_writer),
      Bind("CreatedAt", &RecoveryPhrase::created_at),
      Bind("CreatedBy", &RecoveryPhrase::created_by),
      Bind("RetiredAt", &RecoveryPhrase::retired_at));
  return record;
}

base::SecretArray<64> RecoveryPhrase::WriterKey() const {
  return base::Ed25519FromSeed(writer.span()).priv;
}

PubKey RecoveryPhrase::WriterPub() const { return base::Ed25519FromSeed(writer.span()).pub; }

std::optional<base::SecretArray<64>> RecoveryPhrase::PrevWriterKey() const {
  if (prev_writer.IsZero()) return std::nullopt;
  return base::Ed25519FromSeed(prev_writer.span()).priv;
}

base::Result<RecoveryPhrase> RecoveryPhrase::Rotated() const {
  RecoveryPhrase next = *this;
  // The old seed has to be saved before the random bytes overwrite it, since it signs the new
  // writer in.
  next.prev_writer = writer;
  base::RandomBytes(next.writer.mutable_span());
  next.writer_gen = writer_gen + 1;
  return next;
}

namespace internal {

void MergePhrase(RecoveryPhrase& stored, const RecoveryPhrase& arriving) {
  if (stored.sign_pub.empty()) stored.sign_pub = arriving.sign_pub;
  if (stored.box_pub == PubKey{}) stored.box_pub = arriving.box_pub;
  if (arriving.created_at != 0 &&
      (stored.created_at == 0 || arriving.created_at < stored.created_at)) {
    stored.created_at = arriving.created_at;
    stored.created_by = arriving.created_by;
  }
  // Two devices that each rotate generation 1 both arrive at generation 2 with different seeds.
  // Taking the greater seed makes them settle on the same writer whichever way they merge, and
  // prev_writer moves along with it.
  bool greater_writer = std::lexicographical_compare(
      stored.writer.begin(), stored.writer.end(), arriving.writer.begin(), arriving.writer.end());
  if (arriving.writer_gen > stored.writer_gen ||
      (arriving.writer_gen == stored.writer_gen && greater_writer)) {
    stored.writer = arriving.writer;
    stored.writer_gen = arriving.writer_gen;
    stored.prev_writer = arriving.prev_writer;
  }
  stored.retired_at = std::max(stored.retired_at, arriving.retired_at);
  // Must come last: the step above may just have copied seeds from a live record. A record retired
  // at 50 that meets a live generation 3 takes the number 3 but keeps no seeds.
  if (stored.retired_at != 0) {
    stored.writer = base::Key32();
    stored.prev_writer = base::Key32();
  }
}

}  // namespace internal
}  // namespace tavry::vsync
