/*
 * Decodes a JBIG2 segment stream into page bitmaps in steps that can be resumed. DecodeSequential
 * parses a header, passes the data to the parser for its type and then files the segment, so that
 * later segments can find it by number, with the globals searched first. In the grouped layout all
 * headers come first and DecodeGrouped walks the data afterwards. The stream position, the current
 * page and the work and memory totals stay in the Document between calls, and a call returns after
 * a bounded number of segments. The first failure is kept in last_err_, which callers need to tell
 * an error from the end of the stream.
 */
#include "pdfrender/jbig2/segment/document.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavry::jbig2::segment {

using base::Error;
using state::ErrMalformedInput;
using state::ErrResourceBudgetExceeded;
using state::ErrUnsupportedFeature;

namespace {

// Most segments handled by one DecodeSequential call.
constexpr int kSegmentsPerCall = 64;

// Input over the cap becomes an empty view instead of being cut short, so no part of it is
// decoded.
std::span<const uint8_t> Bounded(std::span<const uint8_t> data) {
  return data.size() > state::kMaxInputBytes ? std::span<const uint8_t>() : data;
}

// A referred-to segment number of `width` bytes.
std::optional<uint32_t> ReadRef(bio::BitStream* stream, int width) {
  if (width == 1) {
    auto v = stream->Read1Byte();
    return v.ok() ? std::optional<uint32_t>(*v) : std::nullopt;
  }
  if (width == 2) {
    auto v = stream->ReadShortInteger();
    return v.ok() ? std::optional<uint32_t>(*v) : std::nullopt;
  }
  auto v = stream->ReadInteger();
  return v.ok() ? std::optional<uint32_t>(*v) : std::nullopt;
}

}  // namespace

// Makes sure an error from a lower decoder belongs to one of the three classes callers test for
// with base::Is. One that already does passes unchanged; any other is wrapped as malformed input,
// with its text and cause kept.
Error ClassifyLeafErr(const Error& err) {
  if (base::Is(err, ErrResourceBudgetExceeded) || base::Is(err, ErrUnsupportedFeature) ||
      base::Is(err, ErrMalformedInput)) {
    return err;
  }
  return Error::WrapText(ErrMalformedInput.Text() + ": " + err.Text(), ErrMalformedInput, err);
}

// `random_access` loosens the reference check in ParseSegmentHeader but does not choose the
// layout: DecodeSequential looks at `grouped` for that. The shared pointer keeps the globals alive
// as long as this document.
Document::Document(std::span<const uint8_t> data, std::shared_ptr<const Document> globals,
                   bool random_access, bool little_endian, Budgets budgets)
    : stream_(Bounded(data)),
      globals_(std::move(globals)),
      random_access_(random_access),
      work_(budgets.work),
      memory_budget_(budgets.memory) {
  stream_.SetLittleEndian(little_endian);
}

// Packs the stream offset into the high 32 bits and the grouped data index into the low ones:
// offset 100 with index 3 gives 100 * 2^32 + 3. The index is needed because an empty grouped
// segment advances without moving the stream. A negative index counts as 0.
uint64_t Document::Progress() const {
  return uint64_t{stream_.GetOffset()} << 32 |
         static_cast<uint32_t>(std::max<int64_t>(grouped_data_idx_, 0));
}

// Only the first error is kept, so a precise message from deep inside is not replaced by a general
// one on the way out. Returning the status lets callers write `return Fail(...)`.
DecodeStatus Document::Fail(std::string prefix, const Error& cause) {
  if (!last_err_) last_err_ = Error::Wrap(prefix, cause);
  return kStatusFailed;
}

// Adds to the document's total and to the segment's share together, so that ReleasePageSegments
// can give the share back. The bytes are counted even when the charge is refused, and reaching the
// budget exactly is allowed. The error is only returned; the caller has to pass it to Fail.
std::optional<Error> Document::ChargeMemory(Segment* seg, uint64_t bytes) {
  memory_used_ += bytes;
  seg->charged_bytes += bytes;
  if (memory_used_ > memory_budget_) {
    return Error::Wrap(fmt::format("jbig2: memory budget of {} bytes exceeded: ", memory_budget_),
                       ErrResourceBudgetExceeded);
  }
  return std::nullopt;
}

// An empty result means either the end of the stream or a failure, and only last_err_ tells them
// apart. On success the stream stands at the byte after the header.
std::optional<Segment> Document::ParseSegmentHeader() {
  Segment seg;
  auto number = stream_.ReadInteger();
  if (!number.ok()) return std::nullopt;  // the end of the stream, not a failure
  seg.number = *number;
  auto fail = [&](const std::string& text, const Error& cause = ErrMalformedInput) {
    Fail(fmt::format("ParseSegmentHeader: segment #{} {}: ", seg.number, text), cause);
    return std::nullopt;
  };
  auto flags = stream_.Read1Byte();
  if (!flags.ok()) return fail("truncated at flags byte");
  // The low six bits are the type and 0x40 selects a four-byte page number: 0x66 is type 38 with
  // the wide form.
  seg.flags.type = *flags & 0x3F;
  seg.flags.page_association_size = (*flags & 0x40) != 0;
  seg.flags.deferred_non_retain = (*flags & 0x80) != 0;

  // Only peeks at the byte, because in the long form it is also the first byte of the four-byte
  // count.
  auto ref_head = stream_.GetPointer();
  uint32_t count;
  if (!ref_head.empty() && (ref_head[0] >> 5) == 7) {
    auto long_form = stream_.ReadInteger();
    if (!long_form.ok()) return fail("truncated at long-form ref-count");
    count = *long_form & 0x1FFFFFFF;
    // Checked before the reserve below, so a huge declared count cannot cause a huge allocation.
    if (count > kMaxReferredSegments) {
      return fail(fmt::format("long-form ref-count {} exceeds 1024 cap", count));
    }
    // Skips the retention flags, one bit for each reference and one for the segment itself,
    // rounded up to bytes: 7 references take 1 byte and 8 take 2.
    stream_.AddOffset((uint64_t{count} + 8) / 8);
  } else {
    auto short_form = stream_.Read1Byte();
    if (!short_form.ok()) return fail("truncated at short-form refByte");
    // The value is 0 to 6 here, as 7 marks the long form.
    count = *short_form >> 5;
  }
  seg.referred_count = static_cast<int32_t>(count);
  seg.referred.reserve(count);
  // References normally name lower numbers, so the segment's own number sets their width: 256
  // still uses one byte, 257 uses two and 65537 uses four.
  int width = seg.number <= 256 ? 1 : seg.number <= 65536 ? 2 : 4;
  for (uint32_t i = 0; i < count; ++i) {
    std::optional<uint32_t> ref = ReadRef(&stream_, width);
    if (!ref) return fail(fmt::format("truncated at ref[{}] ({}-byte)", i, width));
    // Backward references alone are allowed here, which rules out cycles: segment 5 may name 4 but
    // not 5. With random access this check is left out.
    if (!random_access_ && *ref >= seg.number) {
      return fail(fmt::format("ref[{}]={} is self/forward in sequential mode", i, *ref));
    }
    seg.referred.push_back(*ref);
  }
  if (seg.flags.page_association_size) {
    auto page = stream_.ReadInteger();
    if (!page.ok()) return fail("truncated at page-assoc (4-byte)");
    seg.page_association = *page;
  } else {
    auto page = stream_.Read1Byte();
    if (!page.ok()) return fail("truncated at page-assoc (1-byte)");
    seg.page_association = *page;
  }
  auto length = stream_.ReadInteger();
  if (!length.ok()) return fail("truncated at data-length");
  seg.data_length = *length;
  // kUnknownLength is a marker and not a size, so it is exempt from the cap.
  if (seg.data_length != kUnknownLength && seg.data_length > kMaxBytesPerSegment) {
    Fail(fmt::format("ParseSegmentHeader: segment {} declares DataLength={} > "
                     "MaxBytesPerSegment={}: ",
                     seg.number, seg.data_length, kMaxBytesPerSegment),
         ErrResourceBudgetExceeded);
    return std::nullopt;
  }
  return seg;
}

// emplace keeps an existing entry, so when a number is repeated, lookups go on finding the earlier
// segment. The position has to be taken before push_back.
void Document::Append(Segment seg) {
  index_.emplace(seg.number, segments_.size());
  segments_.push_back(std::move(seg));
}

// Continue means call again, PageDone that a page has ended, and End that no further segment was
// found. Cancellation is checked before each segment.
DecodeStatus Document::DecodeSequential() {
  if (!stream_.IsInBounds()) return kStatusEnd;
  if (grouped) return DecodeGrouped();
  for (int done = 0;; ++done) {
    if (!stream_.IsInBounds()) return kStatusContinue;
    if (Cancelled()) return Fail("DecodeSequential: ", ErrCancelled);
    if (done == kSegmentsPerCall) return kStatusContinue;
    if (!segment_) {
      segment_ = ParseSegmentHeader();
      if (!segment_) return last_err_ ? kStatusFailed : kStatusEnd;
      // Marks the first data byte; the jump to the end of the data counts from here.
      offset_ = stream_.GetOffset();
    }
    DecodeStatus status = ParseSegmentData(&*segment_);
    if (status == kStatusFailed) {
      segment_.reset();
      return kStatusFailed;
    }
    if (status == kStatusContinue) {
      // Moves to the declared end however much the parser read, so unread bytes cannot shift the
      // next header: data at 200 with length 50 puts it at 250.
      if (segment_->data_length != kUnknownLength) {
        stream_.SetOffset(uint64_t{offset_} + segment_->data_length);
      } else {
        // The data of an immediate generic region of unstated length end with a row count.
        stream_.SetOffset(uint64_t{stream_.GetOffset()} + 4);
      }
    }
    Append(std::move(*segment_));
    segment_.reset();
    // An end-of-file segment is filed and reported as Continue. End comes from a call that finds
    // no further header.
    if (status == kStatusEnd) return kStatusContinue;
    if (status == kStatusPageDone) return kStatusPageDone;
  }
}

// Works in two phases, first the headers and then the data in the same order. The phase, index and
// data offset are members, so a call that stops at the limit resumes where it left off.
DecodeStatus Document::DecodeGrouped() {
  int done = 0;
  while (!grouped_headers_parsed_) {
    if (!stream_.IsInBounds()) break;
    if (Cancelled()) return Fail("decodeGrouped: ", ErrCancelled);
    if (done++ == kSegmentsPerCall) return kStatusContinue;
    std::optional<Segment> seg = ParseSegmentHeader();
    if (!seg) {
      if (last_err_) return kStatusFailed;
      break;
    }
    bool end_of_file = seg->flags.type == 51;
    Append(std::move(*seg));
    if (end_of_file) break;
  }
  // Runs once. The first segment's data start right after the last header, and the count restarts
  // so the data phase has its own limit.
  if (!grouped_headers_parsed_) {
    grouped_headers_parsed_ = true;
    grouped_data_offset_ = stream_.GetOffset();
    grouped_data_idx_ = 0;
    done = 0;
  }
  while (grouped_data_idx_ < static_cast<int64_t>(segments_.size())) {
    if (Cancelled()) return Fail("decodeGrouped: ", ErrCancelled);
    if (done++ == kSegmentsPerCall) return kStatusContinue;
    Segment* seg = &segments_[static_cast<size_t>(grouped_data_idx_)];
    offset_ = grouped_data_offset_;
    // An empty segment takes up no bytes, so the data offset stays and only the index moves.
    if (seg->data_length == 0) {
      DecodeStatus status = ParseSegmentData(seg);
      ++grouped_data_idx_;
      if (status != kStatusContinue) return status;
      continue;
    }
    stream_.SetOffset(grouped_data_offset_);
    DecodeStatus status = ParseSegmentData(seg);
    if (status == kStatusFailed) return status;
    if (seg->data_length != kUnknownLength) {
      stream_.SetOffset(uint64_t{grouped_data_offset_} + seg->data_length);
    }
    // Offset and index are both advanced before the return below, so after a finished page the
    // next call starts at the following segment.
    grouped_data_offset_ = stream_.GetOffset();
    ++grouped_data_idx_;
    if (status != kStatusContinue) return status;
  }
  return kStatusEnd;
}

// Ensures that a failed status comes with an error. Some parsers return kStatusFailed on a short
// read without calling Fail, and they get this general message; a more precise one already
// recorded stays.
DecodeStatus Document::ParseSegmentData(Segment* seg) {
  DecodeStatus status = ParseSegmentDataInner(seg);
  if (status == kStatusFailed && !last_err_) {
    Fail(fmt::format("segment #{} type {} at offset {}: parse failed: ", seg->number,
                     seg->flags.type, offset_),
         ErrMalformedInput);
  }
  return status;
}

DecodeStatus Document::SkipSegmentData(const Segment& seg) {
  if (seg.data_length != kUnknownLength) stream_.SetOffset(uint64_t{offset_} + seg.data_length);
  stream_.AlignByte();
  return kStatusContinue;
}

DecodeStatus Document::ParseSegmentDataInner(Segment* seg) {
  uint8_t type = seg->flags.type;
  // Regions need an open page: page information sets in_page_ and end of page clears it.
  // Dictionaries and tables bypass this check, since they may stand outside any page.
  auto in_page = [&](const char* kind, DecodeStatus (*parse)(Document*, Segment*)) {
    if (!in_page_) {
      return Fail(fmt::format("{} region (type {}) seen outside a page: ", kind, type),
                  ErrMalformedInput);
    }
    return parse(this, seg);
  };
  switch (type) {
    case 0:
      return ParseSymbolDict(this, seg);
    case 4:
    case 6:
    case 7:
      return in_page("text", ParseTextRegion);
    case 16:
      return ParsePatternDict(this, seg);
    case 20:
    case 22:
    case 23:
      return in_page("halftone", ParseHalftoneRegion);
    case 36:
    case 38:
    case 39:
      return in_page("generic", ParseGenericRegion);
    case 40:
    case 42:
    case 43:
      return in_page("refinement", ParseGenericRefinementRegion);
    case 48:
      return ParsePageInfo();
    case 49:
      // The bitmap stays in page_ for the caller; ReleasePageSegments drops it later.
      in_page_ = false;
      return kStatusPageDone;
    case 50:
    case 52:
    case 62:
      return SkipSegmentData(*seg);
    case 51:
      return kStatusEnd;
    case 53:
      return ParseTable(seg);
    default:
      return Fail(
          fmt::format("reserved/undefined segment type {} at segment #{}: ", type, seg->number),
          ErrMalformedInput);
  }
}

// The fields are all read first and checked once. A short read returns without a message, which
// ParseSegmentData then supplies.
DecodeStatus Document::ParsePageInfo() {
  PageInfo info;
  auto w = stream_.ReadInteger();
  auto h = stream_.ReadInteger();
  auto rx = stream_.ReadInteger();
  auto ry = stream_.ReadInteger();
  auto flags = stream_.Read1Byte();
  auto striping = stream_.ReadShortInteger();
  if (!w.ok() || !h.ok() || !rx.ok() || !ry.ok() || !flags.ok() || !striping.ok()) {
    return kStatusFailed;
  }
  info.width = *w;
  info.height = *h;
  info.resolution_x = *rx;
  info.resolution_y = *ry;
  info.default_pixel_value = (*flags & 0x04) != 0;
  // The top bit marks a striped page and the other 15 give the largest stripe: 0x8064 means
  // striped, with up to 100 rows.
  info.is_striped = (*striping & 0x8000) != 0;
  info.max_stripe_size = *striping & 0x7FFF;
  // A height of 0xFFFFFFFF means not yet known, so the page starts one stripe high and
  // ExpandPageForStripedRegion grows it.
  uint32_t height = info.height == 0xFFFFFFFF ? info.max_stripe_size : info.height;
  // Multiplied in 64 bits so the product cannot wrap. The limit scales with the input length, so a
  // few bytes cannot demand a huge bitmap.
  uint64_t pixels = uint64_t{info.width} * height;
  if (pixels > kMaxPixelsPerByte * stream_.GetLength()) {
    return Fail(fmt::format("parsePageInfo: declared {} pixels exceeds MaxPixelsPerByte ({}) x "
                            "inputBytes ({}): ",
                            pixels, kMaxPixelsPerByte, stream_.GetLength()),
                ErrResourceBudgetExceeded);
  }
  std::unique_ptr<page::Image> bitmap =
      page::Image::New(static_cast<int32_t>(info.width), static_cast<int32_t>(height));
  if (!bitmap) {
    return Fail(fmt::format("parsePageInfo: page {}x{} allocation rejected (likely "
                            "MaxImagePixels): ",
                            info.width, height),
                ErrResourceBudgetExceeded);
  }
  if (info.default_pixel_value) bitmap->Fill(true);
  // Replaced only once every check has passed, so a rejected header leaves the previous page in
  // place.
  page_ = std::move(bitmap);
  page_infos_.push_back(info);
  in_page_ = true;
  // True only while the page has a default pixel of 0 and ComposeRegion has not yet run on it.
  page_virgin_ = !info.default_pixel_value;
  return kStatusContinue;
}

DecodeStatus Document::ParseTable(Segment* seg) {
  seg->result_type = kResultTable;
  auto table = std::make_shared<huffman::Table>(huffman::Table::FromStream(&stream_));
  if (!table->IsOK()) return kStatusFailed;
  // Charged before the table is attached, so a segment over budget never gets one. The prefix
  // passed to Fail is empty because the error already holds the full text.
  if (auto err = ChargeMemory(seg, uint64_t{table->Size()} * sizeof(huffman::Code) * 3)) {
    return Fail("", *err);
  }
  seg->table = std::move(table);
  stream_.AlignByte();
  return kStatusContinue;
}

DecodeStatus Document::ParseRegionInfo(RegionInfo* info) {
  auto w = stream_.ReadInteger();
  auto h = stream_.ReadInteger();
  auto x = stream_.ReadInteger();
  auto y = stream_.ReadInteger();
  auto flags = stream_.Read1Byte();
  // `info` is written only when all five fields were read, so a short read leaves it untouched.
  if (!w.ok() || !h.ok() || !x.ok() || !y.ok() || !flags.ok()) return kStatusFailed;
  *info = RegionInfo{*w, *h, *x, *y, *flags};
  return kStatusContinue;
}

// Does nothing unless the latest page is striped. The sum is made in 64 bits so it cannot
// overflow: y 90 with height 20 makes a 100-row page 110 rows high. New rows take the page's
// default pixel.
void Document::ExpandPageForStripedRegion(const RegionInfo& info) {
  if (!page_ || !LatestPageStriped()) return;
  int64_t bottom = int64_t{static_cast<int32_t>(info.y)} + static_cast<int32_t>(info.height);
  if (bottom > page_->Height() && bottom <= INT32_MAX) {
    page_->Expand(static_cast<int32_t>(bottom), page_infos_.back().default_pixel_value, &work_);
  }
}

// `dx` and `dy` shift the region from the position in its header. The page has to grow before
// composing, or rows below its present bottom would be lost.
DecodeStatus Document::ComposeRegion(const RegionInfo& info, const page::Image& region, int64_t dx,
                                     int64_t dy) {
  ExpandPageForStripedRegion(info);
  // The operator is in the low three bits. 4 means replace; other values keep just their low two
  // bits, so 6 acts as 2.
  uint32_t op = (info.flags & 7) == 4 ? uint32_t{page::kComposeReplace} : info.flags & 3u;
  int64_t x = int64_t{static_cast<int32_t>(info.x)} + dx;
  int64_t y = int64_t{static_cast<int32_t>(info.y)} + dy;
  // A placement outside 32 bits lies wholly off any page.
  if (page_ && x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
    region.ComposeTo(page_.get(), static_cast<int32_t>(x), static_cast<int32_t>(y), op, &work_);
  }
  page_virgin_ = false;
  // The result of ComposeTo is not looked at, so a work budget that ran out while composing is
  // noticed here.
  if (auto err = work_.Check(); !err.ok()) return Fail("", err.error());
  return kStatusContinue;
}

// A number found in the globals wins over the same number in this document. The pointer leads into
// segments_, so it must not be held across ReleasePageSegments, which moves entries.
const Segment* Document::FindSegmentByNumber(uint32_t n) const {
  if (globals_) {
    if (const Segment* s = globals_->FindSegmentByNumber(n)) return s;
  }
  auto it = index_.find(n);
  return it == index_.end() ? nullptr : &segments_[it->second];
}

// Drops the segments of page `p` and closes the gaps in place, keeping the order. It also drops
// the current bitmap whichever page is named, so the caller must be done with page_ first.
void Document::ReleasePageSegments(uint32_t p) {
  size_t kept = 0;
  int64_t removed_before = 0;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i].page_association == p) {
      // The min keeps the unsigned total from wrapping below zero.
      memory_used_ -= std::min(memory_used_, segments_[i].charged_bytes);
      if (static_cast<int64_t>(i) < grouped_data_idx_) ++removed_before;
      continue;
    }
    if (kept != i) segments_[kept] = std::move(segments_[i]);
    ++kept;
  }
  segments_.resize(kept);
  // Shifts the index by the entries removed before it, so it still names the same segment. With
  // pages 1, 2, 1, 2 and index 3, releasing page 1 gives index 1, again the last segment.
  grouped_data_idx_ = std::max<int64_t>(0, grouped_data_idx_ - removed_before);
  // Positions have changed, so the index is rebuilt; as in Append, the first of a repeated number
  // wins.
  index_.clear();
  for (size_t i = 0; i < segments_.size(); ++i) index_.emplace(segments_[i].number, i);
  page_.reset();
}

// Gives a group number shared by the variants of one kind, and a readable name: 36, 38 and 39 are
// all group 5. A type that ParseSegmentDataInner rejects gives 0 and an empty name. The names are
// literals, so the pointers stay valid.
std::pair<int, const char*> TypeInfo(uint8_t type) {
  switch (type) {
    case 0:
      return {1, "symbol dictionary"};
    case 4:
      return {2, "intermediate text region"};
    case 6:
      return {2, "immediate text region"};
    case 7:
      return {2, "immediate lossless text region"};
    case 16:
      return {3, "pattern dictionary"};
    case 20:
      return {4, "intermediate halftone region"};
    case 22:
      return {4, "immediate halftone region"};
    case 23:
      return {4, "immediate lossless halftone region"};
    case 36:
      return {5, "intermediate generic region"};
    case 38:
      return {5, "immediate generic region"};
    case 39:
      return {5, "immediate lossless generic region"};
    case 40:
      return {6, "intermediate generic refinement region"};
    case 42:
      return {6, "immediate generic refinement region"};
    case 43:
      return {6, "immediate lossless generic refinement region"};
    case 48:
      return {7, "page information"};
    case 49:
      return {8, "end of page"};
    case 50:
      return {9, "end of stripe"};
    case 51:
      return {10, "end of file"};
    case 52:
      return {11, "profiles"};
    case 53:
      return {12, "tables"};
    case 62:
      return {13, "extension"};
    default:
      return {0, ""};
  }
}

}  // namespace tavry::jbig2::segment
