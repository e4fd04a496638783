// The first byte a device writes on a fresh connection to a node (which service the connection
// is for), and the first byte of a multiplexed stream that one device opens to another.
#ifndef TAVRY_CLOUDPROTO_SERVICE_CODES_H_
#define TAVRY_CLOUDPROTO_SERVICE_CODES_H_

namespace tavry::cloudproto {

enum class Service : char {
  kMux = 'M',         // MuxHello -> MuxHelloResp, then multiplexer frames
  kBucket = 'B',      // any number of BlobReq -> BlobResp, one at a time
  kPoke = 'N',        // PokeReq -> PokeResp
  kPresence = 'R',    // PresenceReq -> PresenceResp
  kAnnounce = 'A',    // AnnounceReq -> AnnounceResp
  kLookup = 'L',      // LookupReq -> LookupResp
  kPush = 'P',        // PushReq -> PushResp
  kRecovery = 'V',    // RecoveryReq -> RecoveryResp
  kPairHost = 'H',    // the node sends PairHostResp unasked, then one PairInvite per joiner
  kPairAccept = 'K',  // PairAcceptReq, then the pairing frames
  kPairJoin = 'G',    // PairJoinReq -> PairJoinResp, then the pairing frames
};

enum class StreamCode : char {
  kSession = 'S',  // a device session
  kKeyring = 'R',  // a keyring fetch
  // A keyring fetch of an older form that asks for the file in the clear: never answered.
  kKeyringInClear = 'K',
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_SERVICE_CODES_H_
