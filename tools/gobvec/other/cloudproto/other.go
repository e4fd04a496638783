// Package cloudproto holds relay records as a newer or an older peer might declare them: the
// package name is the relay's, so that composite type names travel as they would from that peer.
package cloudproto

import (
	"time"

	relay "gobvec/cloudproto"
)

type Region struct {
	Name  string
	Hosts map[string]int
}

// BlobResp as a newer node sends it: fields of other kinds among ours, and one of ours moved.
type BlobResp struct {
	Region   Region
	Keys     []relay.ChunkKey
	Weight   float64
	Err      string
	Seen     time.Time
	Manifest map[relay.NoteID][]relay.ChunkKey
	Tags     []string
	Full     bool
	Spare    *Region
	Size     int64
	Ratio    complex64
}

// PushResp as a newer node sends it.
type PushResp struct {
	RetryAfter  int64
	Err         string
	Unavailable bool
	Regions     map[string]bool
}

// BlobReq as an older device sent it, before most of today's fields.
type BlobReq struct {
	Kind       string
	Rendezvous relay.Rendezvous
	Keys       []relay.ChunkKey
}
