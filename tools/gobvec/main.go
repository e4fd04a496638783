// Command gobvec prints, as hex, the gob body of one test record encoded by a fresh encoder.
// Type ids are process-wide in gob, so each vector needs a process of its own:
//
//	go run . full
package main

import (
	"bytes"
	"encoding/gob"
	"encoding/hex"
	"fmt"
	"os"
	"time"

	"gobvec/cloudproto"
)

func filled(n int, first int) []byte {
	b := make([]byte, n)
	for k := range b {
		b[k] = byte(first + 7*k)
	}
	return b
}

func key(first int) cloudproto.ChunkKey {
	var k cloudproto.ChunkKey
	copy(k.Note[:], filled(16, first))
	copy(k.Hash[:], filled(32, first+1))
	return k
}

func full() cloudproto.Sample {
	var s cloudproto.Sample
	s.Kind = "getmany"
	copy(s.Note[:], filled(16, 0x70))
	s.Keys = []cloudproto.ChunkKey{key(1), key(0x90)}
	s.Chunks = [][]byte{[]byte("sealed"), bytes.Repeat([]byte{0xee}, 300)}
	var note cloudproto.NoteID
	copy(note[:], filled(16, 3))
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
