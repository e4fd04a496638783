// The column formats of documents and changes, described once, and the reading of their runs that
// the streaming decoders (rle.h, delta.h, boolean.h) and the column storage cursors
// (crdt/colstore) share.
//
//   RunHeader h;
//   if (DecodeRunHeader(p, end, &h) != LebStatus::kOk) ...   // LebError(status) says why
//   AppendNullRun(out, 3);                                    // 00 03
//
// Run-length (unsigned, signed and string columns): a sequence of runs, each opened by a signed
// LEB128 header h.
//   h > 0   a repeat run: one value standing for h items
//   h < 0   a literal run: -h values, one item each
//   h = 0   a null run: an unsigned LEB128 count of nulls follows
// Values are unsigned LEB128, signed LEB128 or a length-prefixed string (leb128.h). There is no
// item count and no terminator. Writers emit the canonical form: repeat runs of two or more, lone
// values in literal runs, no two mergeable runs side by side, no empty null run, and no bytes at
// all for a column of only nulls. Readers accept any sequence of runs.
// Delta: a run-length column of signed differences; the first value is its difference from 0,
// each later one its difference from the value before; a null leaves the running value alone.
// Sums wrap modulo 2^64.
// Boolean: unsigned LEB128 run lengths whose values alternate, the first run false (a column
// starting with true opens with a false run of length 0); a run of length 0 only flips the value.
// There are no nulls, and no bytes at all for a column without items.
#ifndef TAVRY_CRDT_ENCODING_RUNS_H_
#define TAVRY_CRDT_ENCODING_RUNS_H_

#include <cstddef>
#include <cstdint>

#include "crdt/encoding/leb128.h"

namespace tavry::crdt::encoding {

enum class RunKind : uint8_t { kRepeat, kLiteral, kNull };

// The header of one run-length run.
struct RunHeader {
  RunKind kind = RunKind::kNull;
  // Items of the run: a repeat run's, a literal run's values, a null run's nulls. Unsigned, as a
  // header can claim 2^63.
  uint64_t count = 0;
  size_t size = 0;  // bytes of the header, a null run's count included
};

// Reads the run header at [p, end); on kOk sets *header. A failed status is that of the signed
// header or of a null run's count.
inline LebStatus DecodeRunHeader(const uint8_t* p, const uint8_t* end, RunHeader* header) {
  // The common one-byte headers: runs of up to 63 items, literal runs of up to 64 values.
  if (p < end && *p != 0 && *p < 0x80) {
    *header = *p < 0x40 ? RunHeader{RunKind::kRepeat, *p, 1}
                        : RunHeader{RunKind::kLiteral, uint64_t{0x80} - *p, 1};
    return LebStatus::kOk;
  }
  int64_t h;
  size_t n;
  if (LebStatus st = DecodeSLEB(p, end, &h, &n); st != LebStatus::kOk) return st;
  if (h != 0) {
    *header = h > 0 ? RunHeader{RunKind::kRepeat, static_cast<uint64_t>(h), n}
                    : RunHeader{RunKind::kLiteral, uint64_t{0} - static_cast<uint64_t>(h), n};
    return LebStatus::kOk;
  }
  uint64_t nulls;
  size_t m;
  if (LebStatus st = DecodeULEB(p + n, end, &nulls, &m); st != LebStatus::kOk) return st;
  *header = RunHeader{RunKind::kNull, nulls, n + m};
  return LebStatus::kOk;
}

// Writers of the headers above; counts as in RunHeader.
inline void AppendRepeatHeader(Bytes& out, uint64_t items) {
  AppendSLEB128(out, static_cast<int64_t>(items));
}
inline void AppendLiteralHeader(Bytes& out, uint64_t values) {
  AppendSLEB128(out, -static_cast<int64_t>(values));
}
inline void AppendNullRun(Bytes& out, uint64_t nulls) {
  out.push_back(0);
  AppendULEB128(out, nulls);
}
inline void AppendBoolRun(Bytes& out, uint64_t length) { AppendULEB128(out, length); }

// Reads one boolean run length at [p, end), as DecodeULEB.
inline LebStatus DecodeBoolRun(const uint8_t* p, const uint8_t* end, uint64_t* length,
                               size_t* size) {
  return DecodeULEB(p, end, length, size);
}

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_RUNS_H_
