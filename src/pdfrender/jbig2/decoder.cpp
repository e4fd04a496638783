/*
 * Builds decoders from streams and steps a segment::Document until a page, the end of input or an
 * error comes out. Input is read under a size limit; a standalone file is then probed for its
 * layout, while an embedded stream is sniffed and joined with its parsed globals. DecodePacked and
 * DecodeGray share DecodePage, then release the segments of the page they got. Each loop over a
 * document has a ProgressGuard, so data that moves nothing forward cannot spin it forever.
 */
#include "pdfrender/jbig2/decoder.h"

#include <absl/cleanup/cleanup.h>
#include <fmt/format.h>

#include "pdfrender/jbig2/probe.h"

namespace tavry::jbig2 {

using base::Error;
using base::Result;
using segment::DecodeStatus;

namespace {

// Most calls the globals may take to reach their end.
constexpr int kGlobalsCallCap = 256;

// The texts passed in end in ": " because the sentinel's text follows directly, as in "decoding
// failed: malformed input".
Error Malformed(const char* text) { return Error::Wrap(text, ErrMalformedInput); }

// Fails on the second consecutive call that leaves the document's progress unchanged.
class ProgressGuard {
 public:
  // Takes the progress at construction as the baseline, so a first call that does nothing already
  // counts as a stall.
  explicit ProgressGuard(const segment::Document& doc) : doc_(doc), last_(doc.Progress()) {}
  bool Stalled() {
    uint64_t now = doc_.Progress();
    // One idle call is tolerated. Built at progress 7, with calls leaving 7, 9, 9, 9, the count
    // goes 1, 0, 1, 2 and the last call reports a stall.
    stalls_ = now == last_ ? stalls_ + 1 : 0;
    last_ = now;
    return stalls_ >= 2;
  }

 private:
  // Held by reference, so the document must outlive the guard.
  const segment::Document& doc_;
  uint64_t last_;
  int stalls_ = 0;
};

// A status other than end or failed, page done included, just leads to the next call. The cap
// bounds the loop even when each call makes some progress.
Result<void> DrainGlobals(segment::Document* globals) {
  ProgressGuard guard(*globals);
  for (int i = 0; i < kGlobalsCallCap; ++i) {
    DecodeStatus status = globals->DecodeSequential();
    if (status == segment::kStatusEnd) return base::Ok();
    if (status == segment::kStatusFailed) return Malformed("failed to parse global segments: ");
    if (guard.Stalled()) {
      return Malformed("globals decode made no progress (likely malformed globals): ");
    }
  }
  return Malformed("globals decode loop exceeded iteration cap (likely malformed globals): ");
}

// Attaches the caller's context; what it returns detaches it on every way out.
auto AttachContext(segment::Document* doc, const base::Context* ctx) {
  doc->SetContext(ctx);
  // The result must be kept in a named local: a discarded one would detach at once. Without the
  // detach the document would keep a pointer to a context that may be gone after the call.
  return absl::Cleanup([doc] { doc->SetContext(nullptr); });
}

}  // namespace

Result<std::vector<uint8_t>> ReadBounded(std::istream* in) {
  std::vector<uint8_t> out;
  if (in == nullptr) return out;
  char buf[65536];
  // Reads up to one byte past the limit; that byte tells input that is too long from input of
  // exactly the limit.
  while (out.size() <= state::kMaxInputBytes) {
    size_t want = std::min<uint64_t>(sizeof buf, state::kMaxInputBytes + 1 - out.size());
    in->read(buf, static_cast<std::streamsize>(want));
    out.insert(out.end(), buf, buf + in->gcount());
    // A short read at the end sets eof and fail but not bad, so its bytes are kept and only bad()
    // is an error.
    if (in->bad()) return Error::New("jbig2: read error");
    if (in->eof() || in->gcount() == 0) break;
  }
  if (out.size() > state::kMaxInputBytes) {
    return Error::Wrap(
        fmt::format("jbig2: input exceeds bio.MaxInputBytes ({}): ", state::kMaxInputBytes),
        ErrResourceBudgetExceeded);
  }
  return out;
}

namespace {

Error GlobalsTooLong() {
  return Error::Wrap(
      fmt::format("jbig2: globals exceed MaxInputBytes ({}): ", state::kMaxInputBytes),
      ErrResourceBudgetExceeded);
}

Result<std::unique_ptr<Decoder>> EmbeddedDecoder(std::vector<uint8_t> bytes,
                                                 std::shared_ptr<const Globals> globals,
                                                 segment::Budgets budgets) {
  // Must come before the move below, which takes the bytes away.
  bool little_endian = EmbeddedLittleEndian(bytes);
  return std::make_unique<Decoder>(std::make_unique<std::vector<uint8_t>>(std::move(bytes)),
                                   std::move(globals), false, little_endian, budgets);
}

}  // namespace

Result<std::shared_ptr<const Globals>> Globals::Parse(std::span<const uint8_t> bytes,
                                                      segment::Budgets budgets) {
  if (bytes.size() > state::kMaxInputBytes) return GlobalsTooLong();
  auto globals = std::shared_ptr<Globals>(new Globals());
  // Empty globals are valid: the object has no document and Doc() gives null.
  if (bytes.empty()) return std::shared_ptr<const Globals>(globals);
  // The document is built over this copy, so the caller's buffer need not outlive the call.
  globals->bytes_.assign(bytes.begin(), bytes.end());
  globals->doc_ =
      std::make_unique<segment::Document>(globals->bytes_, nullptr, false, false, budgets);
  TAVRY_RETURN_IF_ERROR(DrainGlobals(globals->doc_.get()));
  return std::shared_ptr<const Globals>(globals);
}

std::shared_ptr<const segment::Document> Globals::Doc() const {
  if (!doc_) return nullptr;
  // The pointer aims at the document but shares ownership of the whole Globals, so bytes_ and doc_
  // live as long as someone holds it. This needs an object already owned by a shared_ptr, as Parse
  // makes it.
  return std::shared_ptr<const segment::Document>(shared_from_this(), doc_.get());
}

// Members are initialized in declaration order, so data_ must stay declared before doc_, which is
// built from *data_. The vector sits on the heap and keeps its address when the pointer is moved
// in.
Decoder::Decoder(std::unique_ptr<std::vector<uint8_t>> data, std::shared_ptr<const Globals> globals,
                 bool random_access, bool little_endian, segment::Budgets budgets)
    : data_(std::move(data)),
      doc_(*data_, globals ? globals->Doc() : nullptr, random_access, little_endian, budgets) {}

Result<std::unique_ptr<Decoder>> NewDecoder(std::istream* in) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadBounded(in));
  auto data = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
  std::optional<ProbeConfig> config = ProbeConfigs(*data);
  if (!config) return Malformed("no valid jbig2 configuration found: ");
  TAVRY_RETURN_IF_ERROR(RejectUnsupportedOrg(config->random_access, config->org_mode));
  // config->data points into *data, so the difference is the header length, 9 or 13 bytes for
  // instance. It has to be taken before the erase, which shifts the bytes under that view.
  size_t skip = static_cast<size_t>(config->data.data() - data->data());
  data->erase(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(skip));
  auto dec = std::make_unique<Decoder>(std::move(data), nullptr, config->random_access,
                                       config->little_endian);
  // Not constructor arguments, so they are set here before the caller can decode anything.
  dec->Doc()->org_mode = config->org_mode;
  dec->Doc()->grouped = config->grouped;
  return dec;
}

Result<std::unique_ptr<Decoder>> NewDecoderEmbedded(std::istream* in,
                                                    std::span<const uint8_t> globals,
                                                    segment::Budgets budgets) {
  if (globals.size() > state::kMaxInputBytes) return GlobalsTooLong();
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadBounded(in));
  // Sniffing first refuses a wrong stream without the cost of parsing its globals.
  TAVRY_RETURN_IF_ERROR(SniffEmbeddedJBIG2(bytes));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const Globals> parsed, Globals::Parse(globals, budgets));
  return EmbeddedDecoder(std::move(bytes), std::move(parsed), budgets);
}

Result<std::unique_ptr<Decoder>> NewDecoderEmbedded(std::istream* in,
                                                    std::shared_ptr<const Globals> globals,
                                                    segment::Budgets budgets) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, ReadBounded(in));
  TAVRY_RETURN_IF_ERROR(SniffEmbeddedJBIG2(bytes));
  return EmbeddedDecoder(std::move(bytes), std::move(globals), budgets);
}

Result<std::unique_ptr<page::Image>> Decoder::DecodePage(const base::Context& ctx) {
  // Keeps an error of an earlier call from being reported for a failure in this one.
  doc_.ClearLastErr();
  auto scope = AttachContext(&doc_, &ctx);
  ProgressGuard guard(doc_);
  // Drops the unfinished page and the in-page mark; otherwise a later call that reaches the end
  // could hand out the partial page as a complete one.
  auto fail = [&](Error err) -> Result<std::unique_ptr<page::Image>> {
    doc_.ReleaseCurrentPageBitmap();
    doc_.SetInPage(false);
    return err;
  };
  for (;;) {
    DecodeStatus status = doc_.DecodeSequential();
    switch (status) {
      case segment::kStatusEnd:
        // The last page may lack an end-of-page segment, so the end of the data completes it.
        // Clearing the mark makes the next call at the end return ErrEndOfInput.
        if (doc_.InPage() && doc_.Page() != nullptr) {
          doc_.SetInPage(false);
          ++page_index_;
          return doc_.TakePage();
        }
        return ErrEndOfInput;
      case segment::kStatusPageDone:
        if (doc_.Page() == nullptr) return fail(Malformed("page completed but no image found: "));
        ++page_index_;
        return doc_.TakePage();
      case segment::kStatusFailed:
        return fail(doc_.Err() ? *doc_.Err() : Malformed("decoding failed: "));
      case segment::kStatusContinue:
        if (guard.Stalled()) {
          return fail(Malformed("decoding made no progress (likely malformed input): "));
        }
        break;
    }
  }
}

Result<PackedPage> Decoder::DecodePacked(const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<page::Image> page, DecodePage(ctx));
  // DecodePage has already counted the page, so the index names the one just returned: 1 after the
  // first.
  doc_.ReleasePageSegments(page_index_);
  PackedPage out;
  out.width = page->Width();
  out.height = page->Height();
  out.stride = page->Stride();
  out.data = page->ReleaseData();
  return out;
}

Result<page::GrayImage> Decoder::DecodeGray(const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<page::Image> page, DecodePage(ctx));
  doc_.ReleasePageSegments(page_index_);
  return page->ToGrayImage();
}

Result<page::GrayImage> Decode(std::istream* in) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Decoder> dec, NewDecoder(in));
  // The temporary context lives until this statement ends, and DecodePage has detached it by then.
  return dec->DecodeGray(base::Context{});
}

Result<PageSize> DecodeConfig(std::istream* in, const base::Context& ctx) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Decoder> dec, NewDecoder(in));
  segment::Document* doc = dec->Doc();
  auto scope = AttachContext(doc, &ctx);
  ProgressGuard guard(*doc);
  // Decodes only until the first page information is known; no page is taken from the document.
  while (doc->PageInfos().empty()) {
    DecodeStatus status = doc->DecodeSequential();
    if (status == segment::kStatusEnd) return Malformed("page information not found: ");
    if (status == segment::kStatusFailed) {
      return doc->Err() ? *doc->Err() : Malformed("decoding failed while looking for config: ");
    }
    // The list is looked at again so that a call which has just found the page information is not
    // taken for a stall.
    if (doc->PageInfos().empty() && guard.Stalled()) {
      return Malformed("config probe made no progress (likely malformed input): ");
    }
  }
  return PageSize{doc->PageInfos()[0].width, doc->PageInfos()[0].height};
}

}  // namespace tavry::jbig2
