// One segment of a JBIG2 segment stream: its header and whatever result later segments may refer
// to.
// Thread safety: none; belongs to one document.
#ifndef TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_H_
#define TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/halftone/halftone.h"
#include "pdfrender/jbig2/huffman/table.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/symbol/dict.h"

namespace tavry::jbig2::segment {

enum DecodeStatus { kStatusContinue = 0, kStatusFailed = 1, kStatusEnd = 2, kStatusPageDone = 4 };

enum ResultType {
  kResultNone = 0,
  kResultBitmap = 1,
  kResultSymbols = 2,
  kResultPatterns = 3,
  kResultTable = 4
};

// Largest declared data length of one segment.
inline constexpr uint32_t kMaxBytesPerSegment = 16777216;
// Largest long-form referred-to segment count.
inline constexpr uint32_t kMaxReferredSegments = 1024;
// A page may not declare more pixels than this per byte of segment stream.
inline constexpr uint64_t kMaxPixelsPerByte = 1048576;
// Data length meaning "not given".
inline constexpr uint32_t kUnknownLength = 0xFFFFFFFF;

struct SegmentFlags {
  uint8_t type = 0;
  bool page_association_size = false;
  bool deferred_non_retain = false;
};

struct Segment {
  uint32_t number = 0;
  SegmentFlags flags;
  int32_t referred_count = 0;
  std::vector<uint32_t> referred;
  uint32_t page_association = 0;
  uint32_t data_length = 0;
  ResultType result_type = kResultNone;
  std::shared_ptr<const symbol::Dict> symbol_dict;
  std::shared_ptr<const halftone::PatternDict> pattern_dict;
  std::shared_ptr<const page::Image> image;
  std::shared_ptr<const huffman::Table> table;
  std::vector<arith::Ctx> gb_contexts;
  std::vector<arith::Ctx> gr_contexts;
  uint64_t charged_bytes = 0;  // what this segment's results hold against the memory budget
};

// Category (0 for an unknown type) and name of a segment type.
std::pair<int, const char*> TypeInfo(uint8_t type);

// Types 4, 20, 36 and 40: regions kept for a later refinement instead of being drawn.
inline bool IsIntermediateRegion(uint8_t type) {
  return type == 4 || type == 20 || type == 36 || type == 40;
}

}  // namespace tavry::jbig2::segment

#endif  // TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_H_
