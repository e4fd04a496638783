// Command gobvec prints, as hex, the gob body of one test record encoded by a fresh encoder.
// Type ids are process-wide in gob, so each vector needs a process of its own:
//
//	go run . full
//	go run . PokeReq        # a relay record with every field filled (fill.go)
//	go run . PokeReq.zero   # the same record at its zero value
//	go run . list           # the names of the relay vectors
//	go run . list vsync     # the names of the person set's vectors
//
// golden.sh writes every relay vector into the C++ tests.
package main

import (
	"bytes"
	"encoding/gob"
	"encoding/hex"
	"fmt"
	"os"
	"reflect"
	"sort"
	"time"

	"gobvec/cloudproto"
	other "gobvec/other/cloudproto"
	otherset "gobvec/other/vsync"
	"gobvec/vsync"
)

func filledBytes(n int, first int) []byte {
	b := make([]byte, n)
	for k := range b {
		b[k] = byte(first + 7*k)
	}
	return b
}

func key(first int) cloudproto.ChunkKey {
	var k cloudproto.ChunkKey
	copy(k.Note[:], filledBytes(16, first))
	copy(k.Hash[:], filledBytes(32, first+1))
	return k
}

func full() cloudproto.Sample {
	var s cloudproto.Sample
	s.Kind = "getmany"
	copy(s.Note[:], filledBytes(16, 0x70))
	s.Keys = []cloudproto.ChunkKey{key(1), key(0x90)}
	s.Chunks = [][]byte{[]byte("sealed"), bytes.Repeat([]byte{0xee}, 300)}
	var note cloudproto.NoteID
	copy(note[:], filledBytes(16, 3))
	s.Manifest = map[cloudproto.NoteID][]cloudproto.ChunkKey{note: {key(5)}}
	s.Grant = &cloudproto.Grant{Pub: []byte("pub"), Caps: 200, Fixed: true}
	s.Offset = -1234567890123
	s.Rev = ^uint64(0)
	s.Large = []int{0, -1, 64}
	s.Full = true
	return s
}

func wider() cloudproto.Wider {
	return cloudproto.Wider{
		Extra:    2.5,
		Kind:     "getmany",
		Deep:     cloudproto.Inner{X: []map[string][2]int{{"a": {1, -2}}}, Y: 1},
		Note:     full().Note,
		When:     time.Unix(1700000000, 5).UTC(),
		Cplx:     complex(1, -1),
		Keys:     full().Keys,
		Names:    map[string]bool{"x": true},
		Full:     true,
		Trailing: &cloudproto.Inner{Y: 3},
	}
}

func main() {
	values := map[string]interface{}{
		"t":     cloudproto.T{A: 7},
		"empty": cloudproto.Empty{},
		"zero":  cloudproto.Sample{},
		"full":  full(),
		"wider": wider(),
	}
	relay := relayVectors()
	person := personVectors()
	if os.Args[1] == "list" {
		listed := relay
		if len(os.Args) > 2 && os.Args[2] == "vsync" {
			listed = person
		}
		var names []string
		for name := range listed {
			names = append(names, name)
		}
		sort.Strings(names)
		for _, name := range names {
			fmt.Println(name)
		}
		return
	}
	for name, v := range relay {
		values[name] = v
	}
	for name, v := range person {
		values[name] = v
	}
	v, ok := values[os.Args[1]]
	if !ok {
		fmt.Fprintln(os.Stderr, "unknown vector")
		os.Exit(2)
	}
	var buf bytes.Buffer
	if err := gob.NewEncoder(&buf).Encode(v); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Println(hex.EncodeToString(buf.Bytes()))
}

func personVectors() map[string]interface{} {
	root := make([]byte, 32)
	root[0] = 1
	return map[string]interface{}{
		"PersonSet":       filled(vsync.PersonSet{}),
		"PersonSet.zero":  vsync.PersonSet{},
		"other.PersonSet": otherset.PersonSet{Version: 1, Roots: []vsync.RootEntry{{Root: root, CreatedAt: 4}}, Mood: "calm"},
	}
}

func relayVectors() map[string]interface{} {
	records := []interface{}{
		cloudproto.ChunkKey{}, cloudproto.ChunkHead{},
		cloudproto.MuxHello{}, cloudproto.MuxHelloResp{},
		cloudproto.PokeReq{}, cloudproto.PokeResp{},
		cloudproto.AnnounceReq{}, cloudproto.AnnounceResp{},
		cloudproto.PeerInfo{}, cloudproto.PresenceReq{}, cloudproto.PresenceResp{},
		cloudproto.LookupReq{}, cloudproto.LookupResp{},
		cloudproto.PushName{}, cloudproto.PushReq{}, cloudproto.PushResp{},
		cloudproto.RecoveryReq{}, cloudproto.RecoveryPart{}, cloudproto.RecoveryLink{},
		cloudproto.RecoveryResp{},
		cloudproto.PairHostResp{}, cloudproto.PairInvite{}, cloudproto.PairAcceptReq{},
		cloudproto.PairJoinReq{}, cloudproto.PairJoinResp{},
		cloudproto.BucketGrant{}, cloudproto.BlobReq{}, cloudproto.BlobResp{},
	}
	vectors := map[string]interface{}{}
	for _, r := range records {
		name := reflect.TypeOf(r).Name()
		vectors[name] = filled(r)
		vectors[name+".zero"] = r
	}
	vectors["other.BlobResp"] = newerBlobResp()
	vectors["other.PushResp"] = other.PushResp{
		RetryAfter: 3600, Err: "no pushes here", Unavailable: true,
		Regions: map[string]bool{"eu": true},
	}
	vectors["other.BlobReq"] = other.BlobReq{
		Kind: "getmany", Rendezvous: cloudproto.Rendezvous{1, 2, 3},
		Keys: []cloudproto.ChunkKey{key(1)},
	}
	return vectors
}

func newerBlobResp() other.BlobResp {
	var note cloudproto.NoteID
	copy(note[:], filledBytes(16, 3))
	return other.BlobResp{
		Region:   other.Region{Name: "eu", Hosts: map[string]int{"a": -4}},
		Keys:     []cloudproto.ChunkKey{key(1), key(0x90)},
		Weight:   0.25,
		Err:      "bucket is full",
		Seen:     time.Unix(1700000000, 5).UTC(),
		Manifest: map[cloudproto.NoteID][]cloudproto.ChunkKey{note: {key(5)}},
		Tags:     []string{"x", "y"},
		Full:     true,
		Spare:    &other.Region{Name: "us"},
		Size:     -77,
		Ratio:    complex(2, 3),
	}
}
