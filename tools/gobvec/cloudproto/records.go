// Package cloudproto mirrors the codec's test records, so that their type spellings match.
package cloudproto

import "time"

type NoteID [16]byte

type ChunkKey struct {
	Note NoteID
	Hash [32]byte
}

type Grant struct {
	Pub   []byte
	Caps  uint8
	Fixed bool
}

type Sample struct {
	Kind     string
	Note     NoteID
	Keys     []ChunkKey
	Chunks   [][]byte
	Manifest map[NoteID][]ChunkKey
	Grant    *Grant
	Offset   int64
	Rev      uint64
	Large    []int
	Full     bool
}

type T struct{ A int }

type Empty struct{}

type Inner struct {
	X []map[string][2]int
	Y float32
}

// Wider is Sample as a newer peer might send it: extra fields of every kind among Sample's own.
type Wider struct {
	Extra    float64
	Kind     string
	Deep     Inner
	Note     NoteID
	When     time.Time
	Cplx     complex128
	Keys     []ChunkKey
	Names    map[string]bool
	Full     bool
	Trailing *Inner
}
