/*
 * Decodes a symbol dictionary into the list of symbols it exports. In both coding variants symbols
 * arrive in height classes: each class adds a delta to the running height, each symbol a delta to
 * the running width. Results go into one list that starts with the input symbols, and a position
 * in it is the id by which later symbols refine or combine earlier ones, so absent symbols still
 * take a place. The Huffman variant without refinement appends placeholders and fills them from
 * one bitmap per class. Finally, run lengths over the whole list pick what is exported.
 */
#include "pdfrender/jbig2/symbol/symbol_dict.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/refinement/refinement.h"
#include "pdfrender/jbig2/symbol/text_region.h"

namespace tavry::jbig2::symbol {

using base::Error;
using base::Result;
using state::ErrResourceBudgetExceeded;

namespace {

Error Budget(const char* text) { return Error::Wrap(text, ErrResourceBudgetExceeded); }

// The symbols decoded so far, after the input symbols, as the procedures see them.
class SymbolSet {
 public:
  // raw_ mirrors all_ entry by entry: all_ owns the bitmaps and raw_ is the plain pointer array
  // the procedures take, so a change to one has to be made to both.
  explicit SymbolSet(const std::vector<Symbol>& inputs) : all_(inputs) {
    for (const Symbol& s : all_) raw_.push_back(s.get());
  }
  void Add(Symbol s) {
    // Taken before the move, after which s is empty.
    raw_.push_back(s.get());
    all_.push_back(std::move(s));
  }
  void Replace(uint64_t i, Symbol s) {
    raw_[i] = s.get();
    all_[i] = std::move(s);
  }
  // Valid only until the next Add, which may reallocate the array, so a region record built from
  // it serves a single symbol.
  std::span<const page::Image* const> Raw() const { return raw_; }
  const page::Image* Get(uint64_t i) const { return i < raw_.size() ? raw_[i] : nullptr; }
  const Symbol& Shared(uint64_t i) const { return all_[i]; }
  uint64_t Size() const { return raw_.size(); }

 private:
  std::vector<Symbol> all_;
  std::vector<const page::Image*> raw_;
};

// Tracks the height class and the pixel limits shared by both procedures.
struct Limits {
  uint64_t pixels = 0;
  Result<void> AddSymbol(uint32_t width, uint32_t height) {
    // Multiplied in 64 bits. 2048 × 2048 = 4194304 just passes the per-symbol cap; one more column
    // fails.
    uint64_t area = uint64_t{width} * height;
    if (area > state::kMaxSymbolPixels) {
      return Budget("symbol bitmap exceeds MaxSymbolPixels: ");
    }
    // Runs over the whole dictionary and grows by at most 4194304 before it is tested, so it
    // cannot overflow.
    pixels += area;
    if (pixels > state::kMaxSymbolDictPixels) {
      return Budget("symbol dict aggregate pixels exceeds MaxSymbolDictPixels: ");
    }
    return base::Ok();
  }
};

Result<void> GrowHeight(uint32_t* height, int32_t delta) {
  *height += static_cast<uint32_t>(delta);
  // Deltas may be negative. A result below zero wraps to a huge unsigned value and fails here too:
  // 2 plus -3 becomes 4294967295, far above 65535.
  if (*height > state::kMaxImageSize) return Budget("image height too large: ");
  return base::Ok();
}

Result<void> GrowWidth(uint32_t* width, int32_t delta) {
  *width += static_cast<uint32_t>(delta);
  if (*width > state::kMaxImageSize) return Budget("image width too large: ");
  return base::Ok();
}

Result<void> CheckRefAgg(int32_t n) {
  // Zero is accepted; both decoders then add an absent symbol without reading a bitmap.
  if (n < 0 || n > state::kMaxRefAggInstances) return Budget("refaggninst out of range: ");
  return base::Ok();
}

// Reads the export runs through `next_run` (nullopt for a run that cannot be read) and builds
// the dictionary.
Result<Dict> Export(const SymbolSet& symbols, uint32_t declared,
                    const std::function<Result<int32_t>()>& next_run) {
  // Runs alternate between skipped and exported symbols, starting with skipped, and must cover the
  // list exactly. With 5 symbols, runs of 2 and 3 give the flags 0, 0, 1, 1, 1 and export the last
  // three; a first run of 0 lets symbol 0 be exported.
  const uint64_t total = symbols.Size();
  std::vector<bool> flags;
  flags.reserve(static_cast<size_t>(std::min<uint64_t>(total, 1 << 16)));
  bool current = false;
  int zero_runs = 0;
  uint64_t exported = 0;
  while (flags.size() < total) {
    TAVRY_ASSIGN_OR_RETURN(int32_t run, next_run());
    if (run < 0 || flags.size() + static_cast<uint64_t>(run) > total) {
      return Error::New("exrunlength out of bounds");
    }
    zero_runs = run == 0 ? zero_runs + 1 : 0;
    // A run of 0 adds no flags, so without this stop an endless series of them would keep the loop
    // from ending. Two in a row are still allowed.
    if (zero_runs >= 3) return Error::New("exrunlength stuck at zero (likely malformed input)");
    flags.insert(flags.end(), static_cast<size_t>(run), current);
    if (current) exported += static_cast<uint64_t>(run);
    current = !current;
  }
  // Fewer symbols than declared are accepted; only an excess is an error.
  if (exported > declared) return Error::New("too many exported symbols");
  Dict dict;
  dict.images.reserve(static_cast<size_t>(exported));
  for (uint64_t i = 0; i < total; ++i) {
    if (flags[i]) dict.AddImage(symbols.Shared(i));
  }
  return dict;
}

Result<void> CheckTotal(uint32_t in, uint32_t fresh) {
  // Added in 64 bits. The narrowing of the list size to uint32_t in AggregateProc relies on this
  // bound.
  if (uint64_t{in} + fresh > UINT32_MAX) {
    return Error::Wrap(
        fmt::format("sdd: SDNUMINSYMS={} + SDNUMNEWSYMS={} overflows uint32: ", in, fresh),
        ErrResourceBudgetExceeded);
  }
  return base::Ok();
}

refinement::Proc RefineProc(uint8_t tmpl, const std::array<int8_t, 4>& at, uint32_t w, uint32_t h,
                            const page::Image* reference, int32_t dx, int32_t dy) {
  refinement::Proc proc;
  proc.GRTEMPLATE = tmpl;
  proc.GRW = static_cast<int32_t>(w);
  proc.GRH = static_cast<int32_t>(h);
  proc.GRREFERENCE = reference;
  proc.GRREFERENCEDX = dx;
  proc.GRREFERENCEDY = dy;
  proc.GRAT = at;
  return proc;
}

// The text region record of an aggregated symbol; tables and decoders are set by the caller.
TRDProc AggregateProc(const SDDProc& sdd, const SymbolSet& symbols, uint32_t w, uint32_t h,
                      int32_t instances) {
  TRDProc trd;
  trd.SBREFINE = true;
  trd.SBW = w;
  trd.SBH = h;
  trd.SBNUMINSTANCES = static_cast<uint32_t>(instances);
  trd.SBSTRIPS = 1;
  // Counts only the symbols present so far, so an aggregate can draw on inputs and earlier new
  // symbols but not on itself.
  trd.SBNUMSYMS = static_cast<uint32_t>(symbols.Size());
  trd.SBSYMS = symbols.Raw();
  trd.SBCOMBOP = page::kComposeOr;
  trd.REFCORNER = kTopLeft;
  trd.SBRTEMPLATE = sdd.SDRTEMPLATE;
  trd.SBRAT = sdd.SDRAT;
  return trd;
}

// The text region record of a Huffman-coded aggregated symbol: fixed-length symbol ids and the
// standard tables.
TRDProc HuffmanAggregateProc(const SDDProc& sdd, const SymbolSet& symbols, uint32_t w, uint32_t h,
                             int32_t instances, uint8_t code_len) {
  TRDProc trd = AggregateProc(sdd, symbols, w, h, instances);
  trd.SBHUFF = true;
  // Sized by the caller for the final symbol count, not for the smaller SBNUMSYMS of the moment.
  trd.fixed_code_len = code_len;
  trd.SBHUFFFS = &huffman::NewStandardTable(6);
  trd.SBHUFFDS = &huffman::NewStandardTable(8);
  trd.SBHUFFDT = &huffman::NewStandardTable(11);
  trd.SBHUFFRDW = trd.SBHUFFRDH = trd.SBHUFFRDX = trd.SBHUFFRDY = &huffman::NewStandardTable(15);
  trd.SBHUFFRSIZE = &huffman::NewStandardTable(1);
  return trd;
}

// Cuts a height class's collective bitmap into its symbols, left to right, from the class's
// first symbol on; a symbol of width 0 (left absent) takes no part of it.
void CutCollective(const page::Image& collective, const std::vector<uint32_t>& widths,
                   uint32_t height, uint64_t first, SymbolSet& symbols, state::WorkBudget* work) {
  // Advances only for symbols with pixels: widths 5, 0 and 7 are cut at x = 0 and x = 5, and the
  // middle entry stays null. The index i still counts the absent one, which keeps first + i in
  // step with the ids.
  int32_t x = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (widths[i] == 0) continue;
    std::unique_ptr<page::Image> s = collective.SubImage(x, 0, static_cast<int32_t>(widths[i]),
                                                         static_cast<int32_t>(height), work);
    x += static_cast<int32_t>(widths[i]);
    symbols.Replace(first + i, std::move(s));
  }
}

// The collective bitmap of a Huffman height class: stored uncompressed or MMR coded. Null when
// an MMR-coded one cannot be made; a failed MMR decode leaves it blank.
Result<std::unique_ptr<page::Image>> CollectiveBitmap(bio::BitStream* stream,
                                                      huffman::Decoder* huff,
                                                      const huffman::Table& bmsize_table,
                                                      uint32_t width, uint32_t height) {
  int32_t bmsize = 0;
  if (huff->DecodeAValue(bmsize_table, &bmsize) != 0) return Error::New("failed to decode bmsize");
  if (bmsize < 0) return Error::New("bmsize negative");
  stream->AlignByte();
  if (bmsize == 0) {
    // Rows are packed to whole bytes: a width of 13 takes (13 + 7) / 8 = 2.
    const uint64_t row = (uint64_t{width} + 7) / 8;
    // Tested before the allocation, so a short stream costs no bitmap; it also keeps the copies
    // below inside the source.
    if (stream->GetByteLeft() < row * height) return Error::New("insufficient data for grid");
    std::unique_ptr<page::Image> bitmap =
        page::Image::New(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (!bitmap) return Error::New("collective bitmap exceeds image budget");
    std::span<const uint8_t> src = stream->GetPointer();
    for (uint32_t y = 0; y < height; ++y) {
      // Copied row by row because the bitmap's stride need not equal the packed row length.
      std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                  bitmap->Row(static_cast<int32_t>(y)));
    }
    stream->AddOffset(row * height);
    return bitmap;
  }
  if (stream->GetByteLeft() < static_cast<uint32_t>(bmsize)) {
    return Error::New("insufficient data for mmr");
  }
  // A separate stream over exactly bmsize bytes confines the MMR decoder. The main stream moves
  // past them at once, so the next height class starts in the right place even if this decode
  // fails.
  bio::BitStream coded(stream->GetPointer().subspan(0, static_cast<size_t>(bmsize)));
  stream->AddOffset(static_cast<uint64_t>(bmsize));
  std::unique_ptr<page::Image> blank =
      page::Image::New(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!blank) return blank;
  generic::Proc proc;
  proc.MMR = true;
  proc.GBW = width;
  proc.GBH = height;
  std::unique_ptr<page::Image> decoded;
  if (generic::DecodeMMR(&proc, &decoded, &coded).ok() && decoded) return decoded;
  return blank;
}

}  // namespace

uint8_t CodeLength(uint64_t n) {
  // Ends as the smallest length whose power of two reaches n: 5 and 8 give 3, 9 gives 4, and 0 or
  // 1 give 0.
  uint8_t len = 0;
  while (len < 32 && (uint64_t{1} << len) < n) ++len;
  return len;
}

Result<Dict> SDDProc::DecodeArith(arith::Decoder* decoder, std::span<arith::Ctx> gb_contexts,
                                  std::span<arith::Ctx> gr_contexts,
                                  state::WorkBudget* work) const {
  TAVRY_RETURN_IF_ERROR(CheckTotal(SDNUMINSYMS, SDNUMNEWSYMS));
  // Based on the inputs plus all new symbols, so the id length stays the same while the list
  // grows: 3 inputs and 6 new ones give 4 bits from the first symbol on.
  const uint8_t code_len = CodeLength(uint64_t{SDNUMINSYMS} + SDNUMNEWSYMS);
  arith::IntDecoder iadh, iadw, iaex, iaai;
  // Shared by all aggregated symbols of the dictionary, in the single-instance path as well as in
  // the text region decoder, so the adaptive statistics carry over from one symbol to the next.
  IntDecoderSet agg;
  agg.IAID = std::make_unique<arith::IaidDecoder>(code_len);
  SymbolSet symbols(SDINSYMS);
  Limits limits;
  uint32_t decoded = 0;
  uint32_t height = 0;
  while (decoded < SDNUMNEWSYMS) {
    std::optional<int32_t> hcdh = iadh.Decode(decoder);
    if (!hcdh) return Error::New("failed to decode hcdh");
    TAVRY_RETURN_IF_ERROR(GrowHeight(&height, *hcdh));
    uint32_t width = 0;
    for (;;) {
      std::optional<int32_t> dw = iadw.Decode(decoder);
      // An empty result marks the end of the height class. After the last symbol one more width is
      // still read, so that the end marker is consumed before the export runs.
      if (!dw || decoded == SDNUMNEWSYMS) break;
      TAVRY_RETURN_IF_ERROR(GrowWidth(&width, *dw));
      TAVRY_RETURN_IF_ERROR(work->Check());
      // A symbol without area has no bitmap data, so decoding one would consume data belonging to
      // the next symbol. It still takes an id.
      if (height == 0 || width == 0) {
        symbols.Add(nullptr);
        ++decoded;
        continue;
      }
      TAVRY_RETURN_IF_ERROR(limits.AddSymbol(width, height));
      std::unique_ptr<page::Image> bitmap;
      if (!SDREFAGG) {
        generic::Proc proc;
        proc.GBW = width;
        proc.GBH = height;
        proc.GBTEMPLATE = SDTEMPLATE;
        proc.GBAT = SDAT;
        TAVRY_ASSIGN_OR_RETURN(bitmap, generic::DecodeArith(&proc, decoder, gb_contexts, work));
      } else {
        std::optional<int32_t> n = iaai.Decode(decoder);
        if (!n) return Error::New("failed to decode refaggninst");
        TAVRY_RETURN_IF_ERROR(CheckRefAgg(*n));
        if (*n > 1) {
          TRDProc trd = AggregateProc(*this, symbols, width, height, *n);
          trd.SBSYMCODELEN = code_len;
          TAVRY_ASSIGN_OR_RETURN(bitmap, trd.DecodeArith(decoder, gr_contexts, &agg, work));
        } else if (*n == 1) {
          // A single instance is coded without a text region: an id, two offsets and then the
          // refinement of that symbol, all from the same decoder.
          TAVRY_ASSIGN_OR_RETURN(int64_t id, agg.IAID->Decode(decoder));
          // code_len covers the final count, so an id can be readable and still name a symbol not
          // decoded yet.
          if (id < 0 || static_cast<uint64_t>(id) >= symbols.Size()) {
            return Error::New("idi out of bounds");
          }
          const page::Image* reference = symbols.Get(static_cast<uint64_t>(id));
          if (reference == nullptr) return Error::New("referenced symbol is nil");
          std::optional<int32_t> rdx = agg.IARDX.Decode(decoder);
          if (!rdx) return Error::New("sdd: IARDX.Decode failed (refinement RDX)");
          std::optional<int32_t> rdy = agg.IARDY.Decode(decoder);
          if (!rdy) return Error::New("sdd: IARDY.Decode failed (refinement RDY)");
          refinement::Proc proc =
              RefineProc(SDRTEMPLATE, SDRAT, width, height, reference, *rdx, *rdy);
          TAVRY_ASSIGN_OR_RETURN(bitmap, proc.Decode(decoder, gr_contexts, work));
        }
      }
      symbols.Add(std::move(bitmap));
      ++decoded;
    }
  }
  // A run that cannot be decoded counts as 0, which the three-zeros stop in Export turns into an
  // error if it repeats.
  return Export(symbols, SDNUMEXSYMS,
                [&]() -> Result<int32_t> { return iaex.Decode(decoder).value_or(0); });
}

Result<Dict> SDDProc::DecodeHuffman(bio::BitStream* stream, std::span<arith::Ctx> gb_contexts,
                                    std::span<arith::Ctx> gr_contexts,
                                    state::WorkBudget* work) const {
  (void)gb_contexts;  // Huffman-coded symbols use no generic contexts
  TAVRY_RETURN_IF_ERROR(CheckTotal(SDNUMINSYMS, SDNUMNEWSYMS));
  if (SDHUFFDH == nullptr || SDHUFFDW == nullptr || SDHUFFBMSIZE == nullptr ||
      (SDREFAGG && SDHUFFAGGINST == nullptr)) {
    return Error::New("sdd: required SDHUFF* table is nil");
  }
  const uint8_t code_len = CodeLength(uint64_t{SDNUMINSYMS} + SDNUMNEWSYMS);
  huffman::Decoder huff(stream);
  SymbolSet symbols(SDINSYMS);
  Limits limits;
  uint32_t decoded = 0;
  uint32_t height = 0;
  while (decoded < SDNUMNEWSYMS) {
    int32_t hcdh = 0;
    if (huff.DecodeAValue(*SDHUFFDH, &hcdh) != 0) return Error::New("failed to decode hcdh");
    TAVRY_RETURN_IF_ERROR(GrowHeight(&height, hcdh));
    uint32_t width = 0;
    uint64_t total_width = 0;
    std::vector<uint32_t> widths;  // of this class's symbols, 0 for those left absent
    // Ties widths[i] to the placeholder at class_first + i, so without refinement each Add in the
    // class needs its own entry in widths.
    const uint64_t class_first = symbols.Size();
    for (;;) {
      uint64_t before = stream->GetBitPos();
      int32_t dw = 0;
      int status = huff.DecodeAValue(*SDHUFFDW, &dw);
      if (status < 0) return Error::New("failed to decode dw");
      if (status == 1) break;
      if (decoded == SDNUMNEWSYMS) {
        // A value after the last symbol that is not the end marker belongs to what follows, so its
        // bits are given back.
        stream->SetBitPos(before);
        break;
      }
      TAVRY_RETURN_IF_ERROR(GrowWidth(&width, dw));
      TAVRY_RETURN_IF_ERROR(work->Check());
      if (!SDREFAGG) {
        // The class's symbols lie side by side in one bitmap, so their sum is bounded too: widths
        // of 40000 and 30000 pass singly but make 70000, above 65535. Aggregated symbols have
        // bitmaps of their own and skip this.
        if (total_width + width > state::kMaxImageSize) {
          return Error::Wrap(fmt::format("collective TOTWIDTH {} exceeds state.MaxImageSize: ",
                                         total_width + width),
                             ErrResourceBudgetExceeded);
        }
        total_width += width;
      }
      ++decoded;
      if (height == 0 || width == 0) {
        symbols.Add(nullptr);
        widths.push_back(0);
        continue;
      }
      TAVRY_RETURN_IF_ERROR(limits.AddSymbol(width, height));
      if (!SDREFAGG) {
        symbols.Add(nullptr);  // cut from the collective bitmap when the class ends
        widths.push_back(width);
        continue;
      }
      int32_t n = 0;
      if (huff.DecodeAValue(*SDHUFFAGGINST, &n) != 0) {
        return Error::New("failed to decode refaggninst");
      }
      TAVRY_RETURN_IF_ERROR(CheckRefAgg(n));
      std::unique_ptr<page::Image> bitmap;
      if (n > 1) {
        TRDProc trd = HuffmanAggregateProc(*this, symbols, width, height, n, code_len);
        TAVRY_ASSIGN_OR_RETURN(bitmap, trd.DecodeHuffman(stream, gr_contexts, work));
      } else if (n == 1) {
        auto id = stream->ReadNBits(code_len);
        if (!id.ok()) return Error::New("out of bounds");
        if (*id >= symbols.Size()) {
          return Error::New(
              fmt::format("idi out of bounds: IDI={} SBNUMSYMS={} NSYMSDECODED={} byteIdx={}", *id,
                          symbols.Size(), decoded - 1, stream->GetOffset()));
        }
        const page::Image* reference = symbols.Get(*id);
        if (reference == nullptr) return Error::New("referenced symbol is nil");
        int32_t rdx = 0, rdy = 0, bmsize = 0;
        if (huff.DecodeAValue(huffman::NewStandardTable(15), &rdx) != 0 ||
            huff.DecodeAValue(huffman::NewStandardTable(15), &rdy) != 0 ||
            huff.DecodeAValue(huffman::NewStandardTable(1), &bmsize) != 0) {
          return Error::New("failed to decode refinement values");
        }
        stream->AlignByte();
        // The arithmetic decoder is new for each symbol refined this way and starts on a byte
        // boundary, while gr_contexts carry over between symbols.
        arith::Decoder decoder(stream, work);
        refinement::Proc proc = RefineProc(SDRTEMPLATE, SDRAT, width, height, reference, rdx, rdy);
        TAVRY_ASSIGN_OR_RETURN(bitmap, proc.Decode(&decoder, gr_contexts, work));
        stream->AlignByte();
        stream->AddOffset(2);
      }
      symbols.Add(std::move(bitmap));
    }
    // Refined and aggregated symbols already have their bitmaps, and no collective one is read for
    // their class.
    if (SDREFAGG) continue;
    TAVRY_ASSIGN_OR_RETURN(
        std::unique_ptr<page::Image> collective,
        CollectiveBitmap(stream, &huff, *SDHUFFBMSIZE, static_cast<uint32_t>(total_width), height));
    // Without a bitmap the class's placeholders stay null, like absent symbols.
    if (collective != nullptr)
      CutCollective(*collective, widths, height, class_first, symbols, work);
  }
  return Export(symbols, SDNUMEXSYMS, [&]() -> Result<int32_t> {
    int32_t run = 0;
    // Unlike in the arithmetic variant, an unreadable run ends the decode at once.
    if (huff.DecodeAValue(huffman::NewStandardTable(1), &run) != 0) {
      return Error::New("failed to decode exrunlength");
    }
    return run;
  });
}

}  // namespace tavry::jbig2::symbol
