// PDF colour spaces parsed into small immutable values that convert colours to sRGB.
//
//   color::Spaces spaces(file);                      // one per open document
//   base::Result<SpacePtr> cs = spaces.Parse(obj, resources);
//   if (cs.ok()) color::RGB rgb = (*cs)->RGB(components);
//   if (!color::TryRGB(**cs, components)) skip_painting();   // a Separation named None
//
// Every family is read: device names, CalGray (as gray), CalRGB, Lab, ICCBased (through the ICC
// engine, degrading to the alternate or the device space), Indexed, Separation and DeviceN.
// Pattern is the caller's business and is refused as unsupported.
#ifndef TAVRY_PDFRENDER_COLOR_SPACE_H_
#define TAVRY_PDFRENDER_COLOR_SPACE_H_

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "pdfrender/color/convert.h"
#include "pdfrender/color/icc/transform.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::color {

// Errors for unsupported forms wrap it, so that a caller tells them from malformed ones.
inline const base::Error ErrUnsupportedSpace = base::Error::New("color: unsupported color space");

enum class Family { kGray, kRGB, kCMYK, kCalRGB, kLab, kICC, kIndexed, kSeparation, kDeviceN };

// Immutable after parsing; every operation may run on many threads at once.
class Space {
 public:
  virtual ~Space() = default;

  // Empty, or why this space stands in for the one the document asked for.
  virtual std::string_view Approx() const { return {}; }
  // The range image samples of component i at `bpc` bits map to without a /Decode array.
  virtual std::pair<double, double> DefaultDecode(int i, int bpc) const;
  virtual int N() const = 0;
  // Red, green and blue in 0..1; never fails, a colour that cannot be computed is black.
  // REQUIRES: at least N() components, except for DeviceN where missing ones count as 0.
  virtual color::RGB RGB(std::span<const double> c) const = 0;
  virtual Family family() const = 0;
  // The colour, or nothing when it cannot be painted: a Separation named None or without an
  // alternate, or a tint transform that fails. Other spaces always give their RGB.
  virtual std::optional<color::RGB> TryRGB(std::span<const double> c) const { return RGB(c); }
  // The ICC space's transform, for converting image samples in bulk; null for other spaces.
  virtual const icc::Transform* transform() const { return nullptr; }

  // Indexed, Separation and DeviceN, which several rules refuse as a base or alternate.
  bool special() const;
};

using SpacePtr = std::shared_ptr<const Space>;

inline std::optional<color::RGB> TryRGB(const Space& s, std::span<const double> c) {
  return s.TryRGB(c);
}

// The work every tint transform of one document may do together: calculator steps, after which
// tints paint black.
inline constexpr int64_t kTintStepBudget = int64_t{1} << 32;
inline constexpr std::string_view kTintBudgetNote =
    "color: tint transforms ran past the document's step budget; later tints paint black";

// The step budget shared by the tint spaces of one document. Thread-safe.
class TintBudget {
 public:
  explicit TintBudget(int64_t steps) : left_(steps) {}
  // False once the budget is spent.
  bool Open() const { return left_.load(std::memory_order_relaxed) > 0; }
  void Spend(uint64_t steps);
  bool Spent() const { return spent_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> left_;
  std::atomic<bool> spent_{false};
};

// The colour spaces of one document: parses, keeping each space reached through an indirect
// reference so that a space named on many pages, and its ICC profile, is read once.
//
// Thread safety: Parse and Notes may be called from any thread; the cache's mutex is held only for
// look-ups and stores. `file` must outlive this object (the spaces need not).
class Spaces {
 public:
  explicit Spaces(const xref::File& file, int64_t tint_steps = kTintStepBudget);
  Spaces(const Spaces&) = delete;
  Spaces& operator=(const Spaces&) = delete;

  // `o` (resolved through the file) as a space; `resources` is the dictionary whose /ColorSpace
  // entry names refer to, or null. The cache tells resource dictionaries apart by address, so
  // `resources` is one of the file's own objects, which live as long as the file. Errors: the
  // "color: " messages of each malformed form, and ErrUnsupportedSpace wrapped for Pattern, unknown
  // names and other families.
  base::Result<SpacePtr> Parse(const obj::Object& o, const obj::Dict* resources) const;
  // Distinct notes about the document's colours, such as kTintBudgetNote.
  std::vector<std::string> Notes() const;

 private:
  friend class Parser;
  struct Cached {
    SpacePtr space;
    int height = 0;  // parser levels the space took
  };
  using Key = std::pair<obj::Ref, const obj::Dict*>;

  const xref::File& file_;
  std::shared_ptr<TintBudget> budget_;
  mutable base::Mutex mu_;
  mutable absl::flat_hash_map<Key, Cached> cache_ ABSL_GUARDED_BY(mu_);
};

// A one-off parse with a document state of its own.
base::Result<SpacePtr> Parse(const xref::File& file, const obj::Object& o,
                             const obj::Dict* resources);

}  // namespace tavry::pdfrender::color

#endif  // TAVRY_PDFRENDER_COLOR_SPACE_H_
