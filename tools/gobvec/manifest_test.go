package main

// Go's side of bench/gob_bench.cpp: the same manifest reply of 30,000 keys, encoded and decoded
// by fresh coders (go test -bench .).

import (
	"bytes"
	"encoding/gob"
	"testing"

	"gobvec/cloudproto"
)

func manifest() cloudproto.Sample {
	seeded := func(n, seed int) []byte {
		b := make([]byte, n)
		for k := range b {
			b[k] = byte(seed*31 + k*7)
		}
		b[0], b[1] = byte(seed>>8), byte(seed) // distinct seeds give distinct keys
		return b
	}
	s := cloudproto.Sample{Manifest: map[cloudproto.NoteID][]cloudproto.ChunkKey{}}
	for note := 0; note < 1000; note++ {
		var id cloudproto.NoteID
		copy(id[:], seeded(16, note))
		keys := make([]cloudproto.ChunkKey, 30)
		for k := range keys {
			keys[k].Note = id
			copy(keys[k].Hash[:], seeded(32, note*100+k))
		}
		s.Manifest[id] = keys
	}
	return s
}

func encoded(b *testing.B, s interface{}) []byte {
	var buf bytes.Buffer
	if err := gob.NewEncoder(&buf).Encode(s); err != nil {
		b.Fatal(err)
	}
	return buf.Bytes()
}

func BenchmarkEncodeManifest(b *testing.B) {
	s := manifest()
	b.SetBytes(int64(len(encoded(b, s))))
	for i := 0; i < b.N; i++ {
		encoded(b, s)
	}
}

func BenchmarkDecodeManifest(b *testing.B) {
	body := encoded(b, manifest())
	b.SetBytes(int64(len(body)))
	for i := 0; i < b.N; i++ {
		var s cloudproto.Sample
		if err := gob.NewDecoder(bytes.NewReader(body)).Decode(&s); err != nil {
			b.Fatal(err)
		}
	}
}

// The same keys as the relay's own bucket reply (bench/cloudproto_bench.cpp).
func manifestReply() cloudproto.BlobResp {
	return cloudproto.BlobResp{Manifest: manifest().Manifest}
}

func BenchmarkEncodeManifestReply(b *testing.B) {
	r := manifestReply()
	b.SetBytes(int64(len(encoded(b, r))))
	for i := 0; i < b.N; i++ {
		encoded(b, r)
	}
}

func BenchmarkDecodeManifestReply(b *testing.B) {
	body := encoded(b, manifestReply())
	b.SetBytes(int64(len(body)))
	for i := 0; i < b.N; i++ {
		var r cloudproto.BlobResp
		if err := gob.NewDecoder(bytes.NewReader(body)).Decode(&r); err != nil {
			b.Fatal(err)
		}
	}
}
