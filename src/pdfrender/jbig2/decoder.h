// The JBIG2 decoder: pages of embedded streams (with their globals) and of standalone files as
// packed 1-bit rows or 8-bit grey images.
//
//   auto dec = jbig2::NewDecoderEmbedded(&stream, globals);
//   auto page = (*dec)->DecodePacked(base::Context{});   // 1 = black, MSB first
//
// Every failure caused by the data or by a limit wraps exactly one of ErrMalformedInput,
// ErrResourceBudgetExceeded or ErrUnsupportedFeature; after the last page a call returns
// ErrEndOfInput. After a failure the decoder holds no page; callers discard it.
// Thread safety: a decoder serves one thread; separate decoders run in parallel.
#ifndef TAVRY_PDFRENDER_JBIG2_DECODER_H_
#define TAVRY_PDFRENDER_JBIG2_DECODER_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/segment/document.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2 {

inline const base::Error& ErrMalformedInput = state::ErrMalformedInput;
inline const base::Error& ErrResourceBudgetExceeded = state::ErrResourceBudgetExceeded;
inline const base::Error& ErrUnsupportedFeature = state::ErrUnsupportedFeature;
inline const base::Error& ErrCancelled = segment::ErrCancelled;
inline const base::Error ErrEndOfInput = base::Error::New("EOF");

// The 8-byte file header ID of a standalone file.
inline constexpr uint8_t kFileHeaderId[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};

struct PackedPage {
  std::vector<uint8_t> data;  // rows of `stride` bytes, MSB first, 1 = black
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

struct PageSize {
  uint32_t width = 0;
  uint32_t height = 0;  // 4,294,967,295 for a striped page of unstated height
};

// The global segments of one JBIG2Globals stream, parsed once and then only read, so the images
// of a document that share them share one parse, on any number of threads.
class Globals : public std::enable_shared_from_this<Globals> {
 public:
  // Checks the length, then parses every segment; an error wrapping ErrMalformedInput when they
  // do not parse, ErrResourceBudgetExceeded when they are too long.
  static base::Result<std::shared_ptr<const Globals>> Parse(std::span<const uint8_t> bytes,
                                                            segment::Budgets budgets = {});
  // Null for empty globals.
  std::shared_ptr<const segment::Document> Doc() const;

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<segment::Document> doc_;
};

class Decoder {
 public:
  Decoder(std::unique_ptr<std::vector<uint8_t>> data, std::shared_ptr<const Globals> globals,
          bool random_access, bool little_endian, segment::Budgets budgets = {});

  // The next page, or ErrEndOfInput after the last.
  base::Result<PackedPage> DecodePacked(const base::Context& ctx);
  base::Result<page::GrayImage> DecodeGray(const base::Context& ctx);

  uint32_t PageIndex() const { return page_index_; }
  segment::Document* Doc() { return &doc_; }

 private:
  base::Result<std::unique_ptr<page::Image>> DecodePage(const base::Context& ctx);

  std::unique_ptr<std::vector<uint8_t>> data_;
  segment::Document doc_;
  uint32_t page_index_ = 0;
};

// Reads at most kMaxInputBytes from `in` (null reads as empty); the read error unchanged, or a
// budget error when there is more.
base::Result<std::vector<uint8_t>> ReadBounded(std::istream* in);

// A decoder for a stream embedded in a PDF, with the decoded bytes of its globals (possibly
// empty), which are parsed here once for every page.
base::Result<std::unique_ptr<Decoder>> NewDecoderEmbedded(std::istream* in,
                                                          std::span<const uint8_t> globals,
                                                          segment::Budgets budgets = {});
// The same with globals parsed before (null for none), shared with other decoders.
base::Result<std::unique_ptr<Decoder>> NewDecoderEmbedded(std::istream* in,
                                                          std::shared_ptr<const Globals> globals,
                                                          segment::Budgets budgets = {});
// A decoder for a standalone file that starts with the file header.
base::Result<std::unique_ptr<Decoder>> NewDecoder(std::istream* in);

// The first page of a standalone file as grey.
base::Result<page::GrayImage> Decode(std::istream* in);
// The size the first page information segment of a standalone file declares.
base::Result<PageSize> DecodeConfig(std::istream* in, const base::Context& ctx = {});

}  // namespace tavry::jbig2

#endif  // TAVRY_PDFRENDER_JBIG2_DECODER_H_
