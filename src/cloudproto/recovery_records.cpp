/*
 * Ties the members of the recovery records to the Go field names they travel under. Each
 * description is a function-local static, built on the first call under C++'s thread-safe
 * initialisation and shared by reference from then on. The order of the Bind calls is part of the
 * encoding, since gob numbers a struct's fields by position and the golden test compares whole
 * encodings.
 */
#include "cloudproto/recovery_records.h"

namespace tavry::cloudproto {

using gob::Bind;

// A member added to the struct travels only once it has a Bind here as well.
const gob::Record<RecoveryReq>& RecoveryReq::Gob() {
  static const gob::Record<RecoveryReq> record(
      "RecoveryReq", "cloudproto.RecoveryReq", Bind("Kind", &RecoveryReq::kind),
      Bind("Address", &RecoveryReq::address), Bind("Pub", &RecoveryReq::pub),
      Bind("At", &RecoveryReq::at), Bind("Blob", &RecoveryReq::blob),
      Bind("Sig", &RecoveryReq::sig), Bind("Writer", &RecoveryReq::writer),
      Bind("Gen", &RecoveryReq::gen), Bind("Part", &RecoveryReq::part),
      Bind("Fp", &RecoveryReq::fp));
  return record;
}

const gob::Record<RecoveryPart>& RecoveryPart::Gob() {
  static const gob::Record<RecoveryPart> record(
      "RecoveryPart", "cloudproto.RecoveryPart", Bind("Part", &RecoveryPart::part),
      Bind("At", &RecoveryPart::at), Bind("Gen", &RecoveryPart::gen),
      Bind("Blob", &RecoveryPart::blob), Bind("Fp", &RecoveryPart::fp),
      Bind("Sig", &RecoveryPart::sig));
  return record;
}

const gob::Record<RecoveryLink>& RecoveryLink::Gob() {
  static const gob::Record<RecoveryLink> record(
      "RecoveryLink", "cloudproto.RecoveryLink", Bind("Writer", &RecoveryLink::writer),
      Bind("Gen", &RecoveryLink::gen), Bind("At", &RecoveryLink::at),
      Bind("Sig", &RecoveryLink::sig));
  return record;
}

// Parts and Chain are lists of records, whose elements have their own descriptions in
// RecoveryPart::Gob() and RecoveryLink::Gob().
const gob::Record<RecoveryResp>& RecoveryResp::Gob() {
  static const gob::Record<RecoveryResp> record(
      "RecoveryResp", "cloudproto.RecoveryResp", Bind("Err", &RecoveryResp::err),
      Bind("At", &RecoveryResp::at), Bind("Blob", &RecoveryResp::blob),
      Bind("Pub", &RecoveryResp::pub), Bind("Writer", &RecoveryResp::writer),
      Bind("Gen", &RecoveryResp::gen), Bind("Parts", &RecoveryResp::parts),
      Bind("Chain", &RecoveryResp::chain));
  return record;
}

}  // namespace tavry::cloudproto
