/*
 * Binds the pairing records to their wire names, in the same way as the node's other records: one
 * description per type, built on the first Gob() call and shared from then on. The strings are
 * what the other side sees, so renaming a struct member is harmless while renaming a string
 * changes the protocol.
 */
#include "cloudproto/pair_records.h"

namespace tavry::cloudproto {

using gob::Bind;

const gob::Record<PairHostResp>& PairHostResp::Gob() {
  static const gob::Record<PairHostResp> record("PairHostResp", "cloudproto.PairHostResp",
                                                Bind("Slot", &PairHostResp::slot),
                                                Bind("Err", &PairHostResp::err));
  return record;
}

const gob::Record<PairInvite>& PairInvite::Gob() {
  static const gob::Record<PairInvite> record("PairInvite", "cloudproto.PairInvite",
                                              Bind("Session", &PairInvite::session));
  return record;
}

// Session is copied from the PairInvite being answered; it is the one thing that links the fresh
// connection to that invite.
const gob::Record<PairAcceptReq>& PairAcceptReq::Gob() {
  static const gob::Record<PairAcceptReq> record("PairAcceptReq", "cloudproto.PairAcceptReq",
                                                 Bind("Session", &PairAcceptReq::session));
  return record;
}

const gob::Record<PairJoinReq>& PairJoinReq::Gob() {
  static const gob::Record<PairJoinReq> record("PairJoinReq", "cloudproto.PairJoinReq",
                                               Bind("Slot", &PairJoinReq::slot));
  return record;
}

const gob::Record<PairJoinResp>& PairJoinResp::Gob() {
  static const gob::Record<PairJoinResp> record("PairJoinResp", "cloudproto.PairJoinResp",
                                                Bind("Err", &PairJoinResp::err));
  return record;
}

}  // namespace tavry::cloudproto
