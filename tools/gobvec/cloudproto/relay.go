package cloudproto

// The relay records as a Go peer declares them.

type Rendezvous [32]byte

type DeviceID [16]byte

type ChunkHead struct {
	Kind     uint8
	ScopeGen uint16
	NoteGen  uint16
}

type MuxHello struct{}

type MuxHelloResp struct{ Err string }

type PokeReq struct {
	Rendezvous Rendezvous
	Device     DeviceID
}

type PokeResp struct{ Err string }

type AnnounceReq struct {
	Rendezvous Rendezvous
	Device     DeviceID
}

type AnnounceResp struct{ Err string }

type PeerInfo struct{ Device DeviceID }

type PresenceReq struct {
	Rendezvous Rendezvous
	Device     DeviceID
}

type PresenceResp struct {
	Peers []PeerInfo
	Err   string
}

type LookupReq struct {
	Rendezvous Rendezvous
	Self       DeviceID
}

type LookupResp struct {
	Peers []PeerInfo
	Err   string
}

type PushName struct {
	Rendezvous Rendezvous
	Device     DeviceID
}

type PushReq struct {
	Names   []PushName
	Service string
	Token   string
	App     string
	Sandbox bool
	Drop    bool
}

type PushResp struct {
	Err         string
	Unavailable bool
}

type RecoveryReq struct {
	Kind    string
	Address [32]byte
	Pub     []byte
	At      int64
	Blob    []byte
	Sig     []byte
	Writer  []byte
	Gen     uint32
	Part    [16]byte
	Fp      [32]byte
}

type RecoveryResp struct {
	Err    string
	At     int64
	Blob   []byte
	Pub    []byte
	Writer []byte
	Gen    uint32
	Parts  []RecoveryPart
	Chain  []RecoveryLink
}

type RecoveryLink struct {
	Writer []byte
	Gen    uint32
	At     int64
	Sig    []byte
}

type RecoveryPart struct {
	Part [16]byte
	At   int64
	Gen  uint32
	Blob []byte
	Fp   [32]byte
	Sig  []byte
}

type PairHostResp struct {
	Slot string
	Err  string
}

type PairInvite struct{ Session uint64 }

type PairAcceptReq struct{ Session uint64 }

type PairJoinReq struct{ Slot string }

type PairJoinResp struct{ Err string }

type BucketGrant struct {
	Pub      []byte
	Caps     uint8
	Replaces []byte
	Fixed    bool
}

type BlobReq struct {
	Kind           string
	Rendezvous     Rendezvous
	Group          Rendezvous
	NoPoke         bool
	Tombstone      bool
	Proof          []byte
	BucketAdmin    []byte
	AdminPub       []byte
	AdminProof     []byte
	PrevAdminProof []byte
	KeyPub         []byte
	KeyProof       []byte
	KeyGrant       *BucketGrant
	Notice         []byte
	Device         []byte
	DevicePub      []byte
	DeviceSig      []byte
	List           []byte
	Subject        []byte
	Signer         []byte
	ListProof      []byte
	Tag            []byte
	ManagerCert    []byte
	ManagerUntil   int64
	ListDoc        []byte
	ListDocRev     uint64
	Grant          []byte
	ListRecord     []byte
	Delivery       []byte
	Taken          [][]byte
	BoxUntil       int64
	Dest           Rendezvous
	DestAdminPub   []byte
	DestProof      []byte
	Why            string
	Note           NoteID
	Key            ChunkKey
	Chunk          []byte
	Keys           []ChunkKey
	Chunks         [][]byte
	ExpiresAt      int64
	Offset         int64
	Size           int64
}

type BlobResp struct {
	Notes        []NoteID
	Keys         []ChunkKey
	Chunk        []byte
	Chunks       [][]byte
	Err          string
	Nonce        []byte
	ListMembers  [][]byte
	ListManagers [][]byte
	ListTags     [][]byte
	ListDoc      []byte
	ListDocRev   uint64
	ListGrant    []byte
	ListInbox    [][]byte
	ListChain    [][]byte
	Bytes        int64
	Deleted      bool
	Notice       []byte
	Ceiling      int64
	Full         bool
	Manifest     map[NoteID][]ChunkKey
	Digest       [32]byte
	Heads        map[NoteID][]ChunkHead
	Large        []int
	Size         int64
}
