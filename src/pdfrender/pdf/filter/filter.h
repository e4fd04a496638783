// Stream filters: the encoded bytes of a stream into its decoded bytes, under a size cap.
//
//   std::vector<filter::Step> steps = filter::Chain(stream_dict, resolve);
//   filter::Decoded d = filter::Decode(raw, steps, max_bytes);
//   if (const auto* codec = base::As<filter::ImageCodec>(*d.error)) ...  // image layer's turn
//
// Decode runs FlateDecode and LZWDecode (each followed by the PNG or TIFF predictor its
// parameters ask for), ASCII85Decode, ASCIIHexDecode and RunLengthDecode; "Crypt" passes bytes
// through, since decryption happens before the chain. A chain that reaches one of the four image
// codecs stops there and gives back the bytes decoded so far with an ImageCodec in place of an
// error. Every failure gives back the bytes the chain produced before it stopped, which callers
// may use: a damaged stream still shows what it can.
//
// Thread safety: all functions are pure; any number of threads may decode at once.
#ifndef TAVRY_PDFRENDER_PDF_FILTER_FILTER_H_
#define TAVRY_PDFRENDER_PDF_FILTER_FILTER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdfrender/pdf/obj/object.h"

namespace tavry::pdfrender::filter {

// Every decoder that would pass the cap gives this one error.
inline const base::Error ErrSizeLimit =
    base::Error::New("filter: decoded stream exceeds the size limit");
// More steps than kMaxSteps: each could reach the cap, so a long chain is refused before it runs.
inline const base::Error ErrChainTooLong = base::Error::New("filter: chain too long");
// Wrapped as "filter: unknown filter %q"; the bytes that come with it are not the data.
inline const base::Error ErrUnknownFilter = base::Error::New("filter: unknown filter");
inline constexpr size_t kMaxSteps = 16;

inline const base::Error ErrFlateTruncated =
    base::Error::New("filter: unexpected end of the compressed data");
inline const base::Error ErrFlateCorrupt = base::Error::New("filter: corrupt deflate data");
inline const base::Error ErrBadPredictorBits =
    base::Error::New("filter: predictor with invalid BitsPerComponent");
inline const base::Error ErrBadLZWCode = base::Error::New("filter: bad LZW code");
inline const base::Error ErrBadASCII85 = base::Error::New("filter: invalid ASCII85 character");
inline const base::Error ErrTruncatedRunLength =
    base::Error::New("filter: truncated RunLength data");

// One filter of a chain.
struct Step {
  std::string name;                   // as the dictionary writes it ("Fl" stays "Fl")
  std::shared_ptr<obj::Dict> params;  // may be null
};

// The image codec that ends a chain, returned in place of an error; recognise it with
// base::As<ImageCodec>, also when wrapped, never by its text ("filter: image codec " and Name).
class ImageCodec : public base::ErrorNode {
 public:
  ImageCodec(std::string name, std::shared_ptr<obj::Dict> params)
      : base::ErrorNode("filter: image codec " + name),
        name_(std::move(name)),
        params_(std::move(params)) {}

  // "DCTDecode", "JPXDecode", "JBIG2Decode" or "CCITTFaxDecode", abbreviations expanded.
  const std::string& Name() const { return name_; }
  const std::shared_ptr<obj::Dict>& Params() const { return params_; }

 private:
  std::string name_;
  std::shared_ptr<obj::Dict> params_;
};

// Decoded bytes and what stopped the chain: nothing, an ImageCodec, or a failure. With an error
// the bytes are those produced before the stop.
struct Decoded {
  std::string bytes;
  std::optional<base::Error> error;
};

// Follows indirect references; an empty function is the identity.
using Resolver = std::function<obj::Object(const obj::Object&)>;

// The steps of a stream's (or an inline image's) dictionary: /Filter (else /F) paired with
// /DecodeParms (else /DP) by position. A null `dict` has no steps. Never fails: elements that are
// not names are skipped, keeping the pairing of the later ones.
std::vector<Step> Chain(const obj::Dict* dict, const Resolver& resolve = {});

// Runs `data` through `steps` in order. `max` caps every step's output (max <= 0: no cap). No
// steps return the data unchanged. Errors: ErrChainTooLong (with the data), "filter: unknown
// filter %q" (with that step's input), an ImageCodec (likewise), or the failing decoder's error
// with its partial output.
Decoded Decode(std::string_view data, std::span<const Step> steps, int64_t max);

}  // namespace tavry::pdfrender::filter

#endif  // TAVRY_PDFRENDER_PDF_FILTER_FILTER_H_
