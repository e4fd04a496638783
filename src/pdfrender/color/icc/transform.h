// Transforms of embedded ICC profiles to sRGB, built once per distinct profile and cached.
//
//   base::Result<TransformPtr> t = NewFromData(profile_bytes);
//   if (t.ok()) std::array<uint8_t, 3> rgb = (*t)->Translate8(cmyk_bytes);
//
// A transform runs the profile's A2B0 (perceptual) table or its matrix/TRC tags into the D50
// connection space, compensates the black point toward sRGB's black and leaves through fixed
// sRGB stages; matrix/TRC RGB profiles evaluate through an 8-bit fixed-point fast path. Input,
// display, output and colour-space profiles are accepted; device links, abstract and
// named-colour profiles are not.
#ifndef TAVRY_PDFRENDER_COLOR_ICC_TRANSFORM_H_
#define TAVRY_PDFRENDER_COLOR_ICC_TRANSFORM_H_

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "base/sha256.h"
#include "pdfrender/color/icc/mat_shaper.h"
#include "pdfrender/color/icc/profile.h"
#include "pdfrender/color/icc/stage.h"

namespace tavry::pdfrender::icc {

// Immutable once built; Translate8 and Translate may run on many threads at once.
class Transform {
 public:
  // REQUIRES: `stages` chain n components (1, 3 or 4) to three, as New builds them; `ms` is their
  // fast path (n = 3) or none.
  Transform(int n, std::vector<Stage> stages, std::optional<MatShaper> ms);

  // Input components: 1, 3 or 4.
  int N() const { return n_; }
  // REQUIRES: `in` holds N() bytes.
  std::array<uint8_t, 3> Translate8(std::span<const uint8_t> in) const;
  // Translate8 of each of the in.size() / N() pixels of `in` into three bytes each of `out`:
  // a row of an image at once, which lets the fast path run without a call per pixel.
  // REQUIRES: out.size() >= 3 x in.size() / N().
  void Translate8Pixels(std::span<const uint8_t> in, std::span<uint8_t> out) const;
  // Each given component (up to N(); missing ones count as 0) in 0..1 is clamped, NaN as 0, and
  // truncated to a byte; the result is Translate8's divided by 255.
  std::array<double, 3> Translate(std::span<const double> in) const;

  // The simplified chain and whether the fast path serves it, for the tests.
  const std::vector<Stage>& stages() const { return stages_; }
  bool fast() const { return ms_.has_value(); }

 private:
  int n_;
  std::vector<Stage> stages_;
  std::optional<MatShaper> ms_;
  bool srgb_tail_;  // the last stage is sRGB's encoding curve
};

using TransformPtr = std::shared_ptr<const Transform>;

// The transform of a parsed profile. Errors, unwrapped: ErrUnsupportedProfile for a Lab data
// space, a device link, abstract or named-colour profile, a "D2B0" tag, a 16-bit LUT over a Lab
// connection space, no A2B0 with a Lab connection space or with a data space other than GRAY and
// RGB, and LUT tags ReadLut does not convert; ErrInvalidProfile for other than 1, 3 or 4
// channels, a connection space other than XYZ or Lab, missing or unusable tone-curve and colorant
// tags, and stages whose ends do not fit.
base::Result<TransformPtr> New(const Profile& p);

// Profile bytes to transform, bounded: at most kCacheEntries results, errors included, keyed by
// the bytes' SHA-256; a result is stored whole, then the table empties entirely when a new key
// finds it full. Only the built stages are kept, never the profile's bytes.
//
// Thread safety: Get may be called from any thread; the mutex is held only for the look-up and
// the store, so two threads missing on one profile may both build it (the later store wins).
class TransformCache {
 public:
  static constexpr size_t kCacheEntries = 32;
  using Builder = std::function<base::Result<TransformPtr>(std::string_view)>;

  // `build` makes a transform from bytes; the default parses and calls New.
  explicit TransformCache(Builder build = nullptr);
  TransformCache(const TransformCache&) = delete;
  TransformCache& operator=(const TransformCache&) = delete;

  // Error: as Profile::Parse and New; data over kMaxProfileBytes is refused as invalid before
  // any hashing and is not stored.
  base::Result<TransformPtr> Get(std::string_view bytes);
  size_t size() const;

 private:
  Builder build_;
  mutable base::Mutex mu_;
  absl::flat_hash_map<base::Sha256Digest, base::Result<TransformPtr>> entries_ ABSL_GUARDED_BY(mu_);
};

// Through the process-wide cache.
base::Result<TransformPtr> NewFromData(std::string_view bytes);

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_TRANSFORM_H_
