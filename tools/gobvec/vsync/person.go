// Package vsync mirrors the person set as its encoding carries it: every record under its own
// name, its fields in order, optional parts as pointers.
package vsync

import "gobvec/cloudproto"

type RootEntry struct {
	Root      []byte
	CreatedAt int64
}

type VaultDevice struct {
	Vault  [16]byte
	Device cloudproto.DeviceID
	Pub    [32]byte
}

type PersonDevice struct {
	ID        cloudproto.DeviceID
	BoxPub    [32]byte
	SignPub   []byte
	Name      string
	Platform  string
	AddedAt   int64
	UpdatedAt int64
	RevokedAt int64
	Excluded  [][16]byte
	InVaults  []VaultDevice
}

type Watch struct {
	ID        [16]byte
	Folder    bool
	On        bool
	UpdatedAt int64
}

type ScopeKeysWire struct {
	Scope           [16]byte
	Gen             uint16
	Keys            map[uint16][32]byte
	Vault           [16]byte
	RealmClaim      []byte
	BucketAdmin     []byte
	BucketAdminFrom uint16
	Founder         []byte
}

type ArgonParams struct {
	Time    uint32
	Memory  uint32
	Threads uint8
	KeyLen  uint32
}

type RecoveryWrap struct {
	Salt   [16]byte
	Params ArgonParams
	Nonce  []byte
	Sealed []byte
}

type DeviceWrap struct {
	DeviceID [16]byte
	Pub      [32]byte
	Sealed   *[]byte
}

type KeyringFile struct {
	Version         int64
	VaultID         [16]byte
	Devices         []DeviceWrap
	Recovery        *RecoveryWrap
	HomeOnly        bool
	HomeGen         uint16
	BucketsBound    bool
	BucketAdminFrom uint16
	LimitedTo       string
	RealmClaim      []byte
	KeyGen          uint16
	Retiring        []DeviceWrap
	StoreResealed   bool
}

type VaultEntry struct {
	VaultID      [16]byte
	Node         string
	WSPort       int64
	Name         string
	PriorNames   []string
	AddedAt      int64
	UpdatedAt    int64
	Keyring      KeyringFile
	Master       *[32]byte
	Scopes       []ScopeKeysWire
	ForgottenAt  int64
	DeletedAt    int64
	DeletedFiles bool
	Founder      []byte
	Watches      []Watch
	PersonalKey  *[32]byte
}

type NodeRef struct {
	Addr string
	WS   int64
}

type RealmNames struct {
	Realm [32]byte
	List  [32]byte
}

type RealmEntry struct {
	Hub           string
	Org           string
	Seed          [32]byte
	CreatedAt     int64
	Home          NodeRef
	Gen           uint32
	Names         RealmNames
	Root          [32]byte
	PrevSeed      [32]byte
	PrevGen       uint32
	GenAt         int64
	PendingSeed   [32]byte
	PendingGen    uint32
	PendingRecord []byte
}

type PersonRecovery struct {
	Seed      [32]byte
	EnabledAt int64
}

type RecoveryPhrase struct {
	Address    [32]byte
	SignPub    []byte
	BoxPub     [32]byte
	Writer     [32]byte
	WriterGen  uint32
	PrevWriter [32]byte
	CreatedAt  int64
	CreatedBy  cloudproto.DeviceID
	RetiredAt  int64
}

type RealmGrant struct {
	Kind         string
	Gen          uint32
	DocKey       [32]byte
	TagPriv      [32]byte
	ManagerCert  []byte
	ManagerUntil int64
	Hub          string
	RealmPub     []byte
	ClaimCert    []byte
	RealmGen     uint32
	GenKey       []byte
	GenCert      []byte
	ClaimUntil   int64
}

type RealmChainPin struct {
	Gen    uint32
	Head   [32]byte
	Signs  [][32]byte
	Tag    [32]byte
	Owners [32]byte
}

type Membership struct {
	Hub         string
	Org         string
	InviteKey   [32]byte
	InviteUntil int64
	List        [32]byte
	Member      string
	Credential  string
	OwnerName   string
	Role        string
	Invite      string
	TagKey      [32]byte
	RealmPub    []byte
	Home        NodeRef
	Nodes       []NodeRef
	Tagged      []NodeRef
	TaggedUser  string
	Grant       *RealmGrant
	Chain       *RealmChainPin
	UpdatedAt   int64
	EndedAt     int64
}

type PersonSet struct {
	Version     int64
	Roots       []RootEntry
	Devices     []PersonDevice
	Vaults      []VaultEntry
	Recovery    *PersonRecovery
	Phrases     []RecoveryPhrase
	Realms      []RealmEntry
	Memberships []Membership
}
