/*
 * Ties the protocol's names for the node's service records to the struct members that hold the
 * data. WriteMsg and ReadMsgLimit call a record's Gob() for its type and for the conversion
 * between struct and gob value. Each description is a function-local static, built once on the
 * first call, even if several threads arrive together, and shared by reference afterwards. A
 * member without a Bind here would not travel, although operator== would still compare it.
 */
#include "cloudproto/node_records.h"

namespace tavry::cloudproto {

using gob::Bind;

// No fields are bound, but a message still has a body, since the type description is sent with it.
const gob::Record<MuxHello>& MuxHello::Gob() {
  static const gob::Record<MuxHello> record("MuxHello", "cloudproto.MuxHello");
  return record;
}

const gob::Record<MuxHelloResp>& MuxHelloResp::Gob() {
  static const gob::Record<MuxHelloResp> record("MuxHelloResp", "cloudproto.MuxHelloResp",
                                                Bind("Err", &MuxHelloResp::err));
  return record;
}

const gob::Record<PokeReq>& PokeReq::Gob() {
  static const gob::Record<PokeReq> record("PokeReq", "cloudproto.PokeReq",
                                           Bind("Rendezvous", &PokeReq::rendezvous),
                                           Bind("Device", &PokeReq::device));
  return record;
}

const gob::Record<PokeResp>& PokeResp::Gob() {
  static const gob::Record<PokeResp> record("PokeResp", "cloudproto.PokeResp",
                                            Bind("Err", &PokeResp::err));
  return record;
}

// The fields are the same as PokeReq's; on the wire the two records differ by their type name.
const gob::Record<AnnounceReq>& AnnounceReq::Gob() {
  static const gob::Record<AnnounceReq> record("AnnounceReq", "cloudproto.AnnounceReq",
                                               Bind("Rendezvous", &AnnounceReq::rendezvous),
                                               Bind("Device", &AnnounceReq::device));
  return record;
}

const gob::Record<AnnounceResp>& AnnounceResp::Gob() {
  static const gob::Record<AnnounceResp> record("AnnounceResp", "cloudproto.AnnounceResp",
                                                Bind("Err", &AnnounceResp::err));
  return record;
}

const gob::Record<PeerInfo>& PeerInfo::Gob() {
  static const gob::Record<PeerInfo> record("PeerInfo", "cloudproto.PeerInfo",
                                            Bind("Device", &PeerInfo::device));
  return record;
}

const gob::Record<PresenceReq>& PresenceReq::Gob() {
  static const gob::Record<PresenceReq> record("PresenceReq", "cloudproto.PresenceReq",
                                               Bind("Rendezvous", &PresenceReq::rendezvous),
                                               Bind("Device", &PresenceReq::device));
  return record;
}

// The elements of Peers are records themselves, so a change to PeerInfo::Gob() also changes this
// reply and LookupResp.
const gob::Record<PresenceResp>& PresenceResp::Gob() {
  static const gob::Record<PresenceResp> record("PresenceResp", "cloudproto.PresenceResp",
                                                Bind("Peers", &PresenceResp::peers),
                                                Bind("Err", &PresenceResp::err));
  return record;
}

// The asking device goes out as "Self" here, where PresenceReq calls it "Device"; the two names
// are not interchangeable.
const gob::Record<LookupReq>& LookupReq::Gob() {
  static const gob::Record<LookupReq> record("LookupReq", "cloudproto.LookupReq",
                                             Bind("Rendezvous", &LookupReq::rendezvous),
                                             Bind("Self", &LookupReq::self));
  return record;
}

const gob::Record<LookupResp>& LookupResp::Gob() {
  static const gob::Record<LookupResp> record("LookupResp", "cloudproto.LookupResp",
                                              Bind("Peers", &LookupResp::peers),
                                              Bind("Err", &LookupResp::err));
  return record;
}

const gob::Record<PushName>& PushName::Gob() {
  static const gob::Record<PushName> record("PushName", "cloudproto.PushName",
                                            Bind("Rendezvous", &PushName::rendezvous),
                                            Bind("Device", &PushName::device));
  return record;
}

// Everything but Names is given once and holds for the whole request, so one request cannot mix
// two tokens, or adding with removing. The kMaxPushNames limit is not applied here; it is for the
// sender to split a longer list.
const gob::Record<PushReq>& PushReq::Gob() {
  static const gob::Record<PushReq> record(
      "PushReq", "cloudproto.PushReq", Bind("Names", &PushReq::names),
      Bind("Service", &PushReq::service), Bind("Token", &PushReq::token),
      Bind("App", &PushReq::app), Bind("Sandbox", &PushReq::sandbox), Bind("Drop", &PushReq::drop));
  return record;
}

// Unavailable is a flag of its own, so a caller need not search the text of Err to recognise that
// case.
const gob::Record<PushResp>& PushResp::Gob() {
  static const gob::Record<PushResp> record("PushResp", "cloudproto.PushResp",
                                            Bind("Err", &PushResp::err),
                                            Bind("Unavailable", &PushResp::unavailable));
  return record;
}

}  // namespace tavry::cloudproto
