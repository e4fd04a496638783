// The records by which a node joins two devices that pair. The pairing itself runs over the
// joined connection afterwards.
#ifndef TAVRY_CLOUDPROTO_PAIR_RECORDS_H_
#define TAVRY_CLOUDPROTO_PAIR_RECORDS_H_

#include <cstdint>
#include <string>

#include "gob/bind.h"

namespace tavry::cloudproto {

// Sent by the node unasked on a hosting connection.
struct PairHostResp {
  std::string slot{};  // the pairing code handed to the user begins with it and a "-"
  std::string err{};

  static const gob::Record<PairHostResp>& Gob();
  friend bool operator==(const PairHostResp&, const PairHostResp&) = default;
};

// One per device that joins a hosting device's slot.
struct PairInvite {
  uint64_t session = 0;

  static const gob::Record<PairInvite>& Gob();
  friend bool operator==(const PairInvite&, const PairInvite&) = default;
};

struct PairAcceptReq {
  uint64_t session = 0;  // the invite being accepted

  static const gob::Record<PairAcceptReq>& Gob();
  friend bool operator==(const PairAcceptReq&, const PairAcceptReq&) = default;
};

struct PairJoinReq {
  std::string slot{};

  static const gob::Record<PairJoinReq>& Gob();
  friend bool operator==(const PairJoinReq&, const PairJoinReq&) = default;
};

struct PairJoinResp {
  std::string err{};  // empty when a host took the join

  static const gob::Record<PairJoinResp>& Gob();
  friend bool operator==(const PairJoinResp&, const PairJoinResp&) = default;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_PAIR_RECORDS_H_
