// A record shaped like the relay's bucket reply (named byte arrays, a list of keys, a map of
// lists, an optional struct, every basic kind), for the codec's tests and fuzz target.
#ifndef TAVRY_GOB_RECORD_TEST_UTIL_H_
#define TAVRY_GOB_RECORD_TEST_UTIL_H_

#include <string>

#include "gob/type.h"

namespace tavry::gob {

// Fields, in order: Kind string, Note NoteID, Keys []ChunkKey, Chunks [][]byte,
// Manifest map[NoteID][]ChunkKey, Grant *Grant{Pub []byte, Caps uint8, Fixed bool},
// Offset int64, Rev uint64, Large []int, Full bool. ChunkKey is {Note NoteID, Hash [32]uint8}.
const Type& SampleRecord();
const Type& SampleChunkKey();

// A value of SampleRecord with every field set, bytes past 0x7f and a negative integer among them.
Value FullSample();

// Builders for values by hand.
Value Text(std::string s);
Value Signed(int64_t i);
Value Unsigned(uint64_t u);
Value Flag(bool b);
Value List(std::vector<Value> items);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_RECORD_TEST_UTIL_H_
