// The records of the node's small services: the multiplexed hello, pokes, announcements,
// presence, lookups and push registration. Field names and types are the protocol's.
#ifndef TAVRY_CLOUDPROTO_NODE_RECORDS_H_
#define TAVRY_CLOUDPROTO_NODE_RECORDS_H_

#include <string>
#include <vector>

#include "cloudproto/ids.h"

namespace tavry::cloudproto {

struct MuxHello {
  static const gob::Record<MuxHello>& Gob();
  friend bool operator==(const MuxHello&, const MuxHello&) = default;
};

struct MuxHelloResp {
  std::string err{};  // empty: the node takes the link; else its reason for refusing it

  static const gob::Record<MuxHelloResp>& Gob();
  friend bool operator==(const MuxHelloResp&, const MuxHelloResp&) = default;
};

struct PokeReq {
  Rendezvous rendezvous{};
  DeviceID device{};  // the poking device

  static const gob::Record<PokeReq>& Gob();
  friend bool operator==(const PokeReq&, const PokeReq&) = default;
};

struct PokeResp {
  std::string err{};

  static const gob::Record<PokeResp>& Gob();
  friend bool operator==(const PokeResp&, const PokeResp&) = default;
};

struct AnnounceReq {
  Rendezvous rendezvous{};
  DeviceID device{};

  static const gob::Record<AnnounceReq>& Gob();
  friend bool operator==(const AnnounceReq&, const AnnounceReq&) = default;
};

struct AnnounceResp {
  std::string err{};

  static const gob::Record<AnnounceResp>& Gob();
  friend bool operator==(const AnnounceResp&, const AnnounceResp&) = default;
};

struct PeerInfo {
  DeviceID device{};

  static const gob::Record<PeerInfo>& Gob();
  friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

struct PresenceReq {
  Rendezvous rendezvous{};
  DeviceID device{};  // the asking device

  static const gob::Record<PresenceReq>& Gob();
  friend bool operator==(const PresenceReq&, const PresenceReq&) = default;
};

struct PresenceResp {
  std::vector<PeerInfo> peers{};
  std::string err{};

  static const gob::Record<PresenceResp>& Gob();
  friend bool operator==(const PresenceResp&, const PresenceResp&) = default;
};

struct LookupReq {
  Rendezvous rendezvous{};
  DeviceID self{};

  static const gob::Record<LookupReq>& Gob();
  friend bool operator==(const LookupReq&, const LookupReq&) = default;
};

struct LookupResp {
  std::vector<PeerInfo> peers{};
  std::string err{};

  static const gob::Record<LookupResp>& Gob();
  friend bool operator==(const LookupResp&, const LookupResp&) = default;
};

// A rendezvous under which this device is registered on its multiplexed link.
struct PushName {
  Rendezvous rendezvous{};
  DeviceID device{};

  static const gob::Record<PushName>& Gob();
  friend bool operator==(const PushName&, const PushName&) = default;
};

// At most kMaxPushNames names go in one request; the rest go in further ones.
inline constexpr size_t kMaxPushNames = 512;

struct PushReq {
  std::vector<PushName> names{};
  std::string service{};  // the push service
  std::string token{};    // the device's token at that service
  std::string app{};      // the application id at that service
  bool sandbox = false;   // the token belongs to the service's test environment
  bool drop = false;      // remove these registrations instead of adding them

  static const gob::Record<PushReq>& Gob();
  friend bool operator==(const PushReq&, const PushReq&) = default;
};

struct PushResp {
  std::string err{};
  // The node sends no pushes of that service; it is not asked again for 6 hours.
  bool unavailable = false;

  static const gob::Record<PushResp>& Gob();
  friend bool operator==(const PushResp&, const PushResp&) = default;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_NODE_RECORDS_H_
