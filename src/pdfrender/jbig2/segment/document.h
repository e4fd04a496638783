// Document: walks a JBIG2 segment stream (a page stream, or the globals it refers to), parses
// each segment's data, draws regions onto the page and keeps results for later segments.
//
//   Document doc(data, globals, /*random_access=*/false, /*little_endian=*/false);
//   while (doc.DecodeSequential() == kStatusContinue) {}
//
// DecodeSequential does at most 64 segments per call so that callers keep control; it returns
// kStatusFailed with Err() set for damaged data or an exceeded limit (every such error wraps one
// of the sentinels of `state`), and kStatusEnd when no byte is left.
// Thread safety: none; one document, one thread.
#ifndef TAVRY_PDFRENDER_JBIG2_SEGMENT_DOCUMENT_H_
#define TAVRY_PDFRENDER_JBIG2_SEGMENT_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/segment/segment.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::segment {

// The error a cancelled context yields, wrapped by the segment loop.
inline const base::Error ErrCancelled = base::Error::New("context canceled");

// Bytes of bitmaps, contexts and tables one decoder may keep on its segments.
inline constexpr uint64_t kDefaultMemoryBudget = uint64_t{1} << 30;

// What one decoder may spend: work units (see state::WorkBudget) and bytes kept on segments.
struct Budgets {
  uint64_t work = state::kMaxWorkUnits;
  uint64_t memory = kDefaultMemoryBudget;
};

struct PageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t resolution_x = 0;
  uint32_t resolution_y = 0;
  bool default_pixel_value = false;
  bool is_striped = false;
  uint16_t max_stripe_size = 0;
};

struct RegionInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint8_t flags = 0;
};

class Document {
 public:
  // `data` must outlive the document; a stream over more than the input limit is made empty.
  // `globals`, a drained document of global segments or null, is only read, so one may serve
  // the documents of many images on many threads.
  Document(std::span<const uint8_t> data, std::shared_ptr<const Document> globals,
           bool random_access, bool little_endian, Budgets budgets = {});
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  DecodeStatus DecodeSequential();

  void SetContext(const base::Context* ctx) { ctx_ = ctx; }
  void ClearLastErr() { last_err_.reset(); }
  const std::optional<base::Error>& Err() const { return last_err_; }
  bool InPage() const { return in_page_; }
  void SetInPage(bool v) { in_page_ = v; }
  uint32_t StreamOffset() const { return stream_.GetOffset(); }
  void ReleaseCurrentPageBitmap() { page_.reset(); }
  page::Image* Page() { return page_.get(); }
  std::unique_ptr<page::Image> TakePage() { return std::move(page_); }
  const std::vector<PageInfo>& PageInfos() const { return page_infos_; }
  const Document* Globals() const { return globals_.get(); }
  const std::vector<Segment>& Segments() const { return segments_; }
  uint64_t Progress() const;

  int org_mode = 0;
  bool grouped = false;

  // The segment numbered `n`, the globals searched first; null when none. The first segment of a
  // number wins.
  const Segment* FindSegmentByNumber(uint32_t n) const;
  // Drops every segment of page association `p` with its results, and the page bitmap.
  void ReleasePageSegments(uint32_t p);

  // For the segment parsers.
  bio::BitStream* Stream() { return &stream_; }
  state::WorkBudget* Work() { return &work_; }
  DecodeStatus ParseRegionInfo(RegionInfo* info);
  // Records `prefix` followed by `cause`'s text when nothing is recorded yet.
  DecodeStatus Fail(std::string prefix, const base::Error& cause);
  // Composes a finished immediate region onto the page at its place and with its operator.
  DecodeStatus ComposeRegion(const RegionInfo& info, const page::Image& region, int64_t dx = 0,
                             int64_t dy = 0);
  void ExpandPageForStripedRegion(const RegionInfo& info);
  bool LatestPageStriped() const { return !page_infos_.empty() && page_infos_.back().is_striped; }
  bool PageVirgin() const { return page_virgin_; }
  void SetPageVirgin(bool v) { page_virgin_ = v; }
  // Charges `bytes` kept on `seg` to the memory budget; the error once it is exceeded.
  std::optional<base::Error> ChargeMemory(Segment* seg, uint64_t bytes);

 private:
  std::optional<Segment> ParseSegmentHeader();
  DecodeStatus ParseSegmentData(Segment* seg);
  DecodeStatus ParseSegmentDataInner(Segment* seg);
  DecodeStatus DecodeGrouped();
  DecodeStatus ParsePageInfo();
  DecodeStatus ParseTable(Segment* seg);
  DecodeStatus SkipSegmentData(const Segment& seg);
  bool Cancelled() const { return ctx_ != nullptr && ctx_->Done(); }
  void Append(Segment seg);

  bio::BitStream stream_;
  std::shared_ptr<const Document> globals_;
  std::vector<Segment> segments_;
  std::unordered_map<uint32_t, size_t> index_;
  std::unique_ptr<page::Image> page_;
  std::vector<PageInfo> page_infos_;
  std::optional<Segment> segment_;
  uint32_t offset_ = 0;
  bool in_page_ = false;
  bool random_access_ = false;
  bool page_virgin_ = false;
  std::optional<base::Error> last_err_;
  bool grouped_headers_parsed_ = false;
  int64_t grouped_data_idx_ = 0;
  uint32_t grouped_data_offset_ = 0;
  const base::Context* ctx_ = nullptr;

  state::WorkBudget work_;
  uint64_t memory_used_ = 0;
  uint64_t memory_budget_;
};

// An error of a decoding procedure as the segment layer reports it: unchanged when it wraps a
// sentinel, else wrapped as "malformed input: ..." matching both.
base::Error ClassifyLeafErr(const base::Error& err);

// The segment parsers, dispatched by type.
DecodeStatus ParseGenericRegion(Document* doc, Segment* seg);
DecodeStatus ParseGenericRefinementRegion(Document* doc, Segment* seg);
DecodeStatus ParsePatternDict(Document* doc, Segment* seg);
DecodeStatus ParseHalftoneRegion(Document* doc, Segment* seg);
DecodeStatus ParseSymbolDict(Document* doc, Segment* seg);
DecodeStatus ParseTextRegion(Document* doc, Segment* seg);

}  // namespace tavry::jbig2::segment

#endif  // TAVRY_PDFRENDER_JBIG2_SEGMENT_DOCUMENT_H_
