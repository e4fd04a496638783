/*
 * Turns a PDF colour space object, a name or an array, into a Space, walking down through base and
 * alternate spaces. Spaces holds what outlives one walk: a cache of spaces reached by reference
 * and a tint budget shared by the DeviceN and Separation spaces it makes. Parser does the walk:
 * Parse checks depth and cache, Fresh tells names from arrays, and the family methods call Parse
 * again for the spaces below them. Each result carries its height in levels, so that a cached
 * space can be checked against the depth limit wherever it turns up.
 */
#include <fmt/format.h>

#include "base/mutex.h"
#include "pdfrender/color/space_kinds.h"

namespace tavry::pdfrender::color {
namespace {

// Ends the walk when spaces refer to each other in a circle. The outermost space is at depth 0, so
// nine levels fit.
constexpr int kMaxDepth = 8;
constexpr int kMaxDeviceN = 32;
constexpr size_t kSrgbProfileSize = 3144;
constexpr std::string_view kSrgbDescription = "sRGB IEC61966-2.1";
constexpr const char* kIccApprox = "ICC color (approximated by device space)";

// Puts the name that was not accepted after the text of ErrUnsupportedSpace and wraps that error.
base::Error Unsupported(std::string_view what) {
  return base::Error::WrapText(ErrUnsupportedSpace.Text() + ": " + std::string(what),
                               ErrUnsupportedSpace);
}

// Component count of a device space, or 0 for any other name, which callers use as false.
int DeviceOf(std::string_view name) {
  if (name == "G" || name == "DeviceGray") return 1;
  if (name == "RGB" || name == "DeviceRGB") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  return 0;
}

}  // namespace

// One Parse call's walk over a space and the objects it names.
class Parser {
 public:
  explicit Parser(const Spaces& s) : s_(s), f_(s.file_) {}

  // `o` need not be resolved: a reference is looked up in the document's cache first.
  base::Result<Spaces::Cached> Parse(const obj::Object& o, const obj::Dict* res, int depth) {
    if (depth > kMaxDepth) return base::Error::New("color: color space nesting too deep");
    auto [ref, is_ref] = o.Ref();
    // A direct object has no reference to serve as a key, so it is parsed each time.
    if (!is_ref) return Fresh(f_.Resolve(o), res, depth + 1);
    // The resources are part of the key because the same object can hold a name that means
    // something else under another dictionary. They are compared by pointer.
    const Spaces::Key key{ref, res};
    {
      base::MutexLock lock(s_.mu_);
      // The lowest level of a cached space would sit at depth + height - 1. One of height 3 fits
      // at depth 6, reaching 8, but at depth 7 it would reach 9 and is parsed afresh.
      auto it = s_.cache_.find(key);
      // Parsed before from a shallower place: it still fits here only if its levels do.
      if (it != s_.cache_.end() && depth + it->second.height - 1 <= kMaxDepth) return it->second;
    }
    // The lock is released here because Fresh can come back to Parse, which takes it again. Two
    // threads may parse the same space, and the later one replaces the entry. Failures are not
    // kept.
    base::Result<Spaces::Cached> got = Fresh(f_.Resolve(o), res, depth + 1);
    if (got.ok()) {
      base::MutexLock lock(s_.mu_);
      s_.cache_.insert_or_assign(key, *got);
    }
    return got;
  }

 private:
  using Cached = Spaces::Cached;

  // Height counts levels from this space down: a device space is 1, an Indexed space over it 2.
  static Cached Leaf(SpacePtr s) { return {std::move(s), 1}; }
  static Cached Above(SpacePtr s, const Cached& below) { return {std::move(s), below.height + 1}; }

  // `depth` already counts this level.
  base::Result<Cached> Fresh(const obj::Object& o, const obj::Dict* res, int depth) {
    if (auto [name, is_name] = o.Name(); is_name) return Name(name, res, depth);
    auto [a, is_array] = o.Array();
    if (!is_array || a.empty()) return base::Error::New("color: bad color space");
    return Array(a, res, depth);
  }

  // Device names are matched before the resources, so an entry called DeviceRGB there does not
  // redefine it.
  base::Result<Cached> Name(std::string_view name, const obj::Dict* res, int depth) {
    if (const int n = DeviceOf(name)) return Leaf(MakeDevice(n));
    if (name == "Pattern") return Unsupported("Pattern");
    if (res != nullptr) {
      const obj::Dict* named = f_.Resolve(res->Get("ColorSpace")).Dict().first;
      const obj::Object v = obj::Get(named, name);
      if (!f_.Resolve(v).IsNull()) {
        // The unresolved value goes to Parse so that a reference can use the cache. Passing null
        // resources means a name found here cannot lead to another named resource, which stops an
        // entry that names itself.
        base::Result<Cached> got = Parse(v, nullptr, depth);
        if (!got.ok()) return got.error();
        return Above(got->space, *got);
      }
    }
    return Unsupported("/" + std::string(name));
  }

  // Elem follows references, while Raw keeps them for callers that need the reference itself, as
  // Parse does for its cache. Past the end both give an empty object.
  obj::Object Elem(std::span<const obj::Object> a, size_t i) const {
    return i < a.size() ? f_.Resolve(a[i]) : obj::Object();
  }
  obj::Object Raw(std::span<const obj::Object> a, size_t i) const {
    return i < a.size() ? a[i] : obj::Object();
  }

  // The first `count` elements of an array as numbers (others count as 0), at most its length.
  std::vector<float> Numbers(const obj::Object& o, size_t count) const {
    std::vector<float> out;
    auto [a, ok] = f_.Resolve(o).Array();
    for (size_t i = 0; ok && i < std::min(count, a.size()); ++i) {
      auto [v, is_num] = f_.Resolve(a[i]).Number();
      // A wrong element becomes 0 instead of being skipped, so the later numbers keep their
      // positions.
      out.push_back(is_num ? static_cast<float>(v) : 0.0f);
    }
    return out;
  }

  // X > 0, Y exactly 1, Z > 0, from an array of exactly three elements.
  std::optional<std::array<float, 3>> WhitePoint(const obj::Dict* d) const {
    auto [a, ok] = f_.Resolve(obj::Get(d, "WhitePoint")).Array();
    if (!ok || a.size() != 3) return std::nullopt;
    std::array<double, 3> w{};
    for (size_t i = 0; i < 3; ++i) {
      auto [v, is_num] = f_.Resolve(a[i]).Number();
      w[i] = is_num ? v : 0;
    }
    if (!(w[0] > 0 && w[1] == 1 && w[2] > 0)) return std::nullopt;
    return std::array<float, 3>{static_cast<float>(w[0]), static_cast<float>(w[1]),
                                static_cast<float>(w[2])};
  }

  base::Result<Cached> Array(std::span<const obj::Object> a, const obj::Dict* res, int depth) {
    const std::string family(f_.Resolve(a[0]).Name().first);
    if (const int n = DeviceOf(family)) return Leaf(MakeDevice(n));
    const obj::Dict* params = Elem(a, 1).Dict().first;
    if (family == "CalGray") {
      // The white point must be valid but is not used further: CalGray is handled as plain device
      // grey.
      if (!WhitePoint(params)) return base::Error::New("color: CalGray without WhitePoint");
      return Leaf(MakeDevice(1));
    }
    if (family == "CalRGB") return CalRGB(params);
    if (family == "Lab") return Lab(params);
    if (family == "I" || family == "Indexed") return Indexed(a, res, depth);
    if (family == "ICCBased") return ICCBased(Elem(a, 1), res, depth);
    if (family == "DeviceN") return DeviceN(a, res, depth);
    if (family == "Separation") return Separation(a, res, depth);
    return Unsupported("/" + family);
  }

  base::Result<Cached> CalRGB(const obj::Dict* params) const {
    std::optional<std::array<float, 3>> white = WhitePoint(params);
    if (!white) return base::Error::New("color: CalRGB without WhitePoint");
    CalRGBParams p;
    p.white = *white;
    // Gamma and Matrix are set only when the entry is an array, so an absent one stays distinct
    // from one that was given.
    if (f_.Resolve(obj::Get(params, "Gamma")).Array().second) {
      const std::vector<float> g = Numbers(obj::Get(params, "Gamma"), 3);
      p.gamma.emplace();
      std::copy(g.begin(), g.end(), p.gamma->begin());
    }
    if (f_.Resolve(obj::Get(params, "Matrix")).Array().second) {
      const std::vector<float> m = Numbers(obj::Get(params, "Matrix"), 9);
      p.matrix.emplace();
      std::copy(m.begin(), m.end(), p.matrix->begin());
    }
    return Leaf(MakeCalRGB(p));
  }

  base::Result<Cached> Lab(const obj::Dict* params) const {
    if (!WhitePoint(params)) return base::Error::New("color: Lab without WhitePoint");
    // Numbers from the file overwrite these defaults from the front: a Range of just -50 and 50
    // gives -50, 50, -100, 100.
    std::array<float, 4> range = {-100, 100, -100, 100};
    const std::vector<float> r = Numbers(obj::Get(params, "Range"), 4);
    std::copy(r.begin(), r.end(), range.begin());
    return Leaf(MakeLab(range));
  }

  base::Result<Cached> Indexed(std::span<const obj::Object> a, const obj::Dict* res, int depth) {
    if (a.size() < 4) return base::Error::New("color: short Indexed array");
    base::Result<Cached> base = Parse(a[1], res, depth);
    if (!base.ok()) return base.error();
    int64_t hival = Elem(a, 2).Int().first;
    // Out-of-range values on either side become 255, which bounds the table size computed below.
    if (hival < 0 || hival > 255) hival = 255;
    // Only the entries an index can reach are kept, and a stream is decoded no further.
    const size_t want = static_cast<size_t>(hival + 1) * static_cast<size_t>(base->space->N());
    const obj::Object lookup = Elem(a, 3);
    // A hival of 1 over CMYK wants 2 * 4 = 8 bytes. A short or missing table is no error here;
    // entries it does not cover come out black when looked up.
    std::string bytes;
    if (auto [str, is_str] = lookup.Str(); is_str) {
      bytes = str.substr(0, want);
    } else if (auto [stm, is_stm] = lookup.Stream(); is_stm) {
      bytes = f_.DecodePrefix(*stm, static_cast<int64_t>(want)).bytes;
    }
    return Above(MakeIndexed(base->space, static_cast<int>(hival), std::move(bytes)), *base);
  }

  // Tries the profile first and falls back by the kind of failure. N is required in every case,
  // since it decides how many components the content supplies.
  base::Result<Cached> ICCBased(const obj::Object& o, const obj::Dict* res, int depth) {
    auto [stm, is_stm] = o.Stream();
    if (!is_stm) return base::Error::New("color: ICCBased without stream");
    const obj::Dict* d = stm->dict.get();
    const int64_t n = f_.Resolve(obj::Get(d, "N")).Int().first;
    if (n != 1 && n != 3 && n != 4)
      return base::Error::New(fmt::format("color: ICCBased with N={}", n));
    // Decoding one byte past the limit lets an oversized profile be seen as such and refused by
    // NewFromData. Stopping at the limit would pass on a cut-off profile as if it were whole.
    const std::string data =
        f_.DecodePrefix(*stm, static_cast<int64_t>(icc::kMaxProfileBytes) + 1).bytes;
    // This sRGB profile is recognised by its size and description and mapped to device RGB without
    // a transform. The size test comes first, so substr at 400 stays inside the data.
    if (n == 3 && data.size() == kSrgbProfileSize && data.substr(400, 17) == kSrgbDescription) {
      return Leaf(MakeDevice(3));
    }
    base::Result<icc::TransformPtr> t = icc::NewFromData(data);
    if (t.ok() && (*t)->N() == n) return Leaf(MakeICC(*t));
    // An unsupported profile does not consult Alternate: it becomes the device space of N
    // components, marked as an approximation. Invalid profiles, and those whose channel count
    // differs from N, go on to Alternate.
    if (!t.ok() && base::Is(t.error(), icc::ErrUnsupportedProfile)) {
      return Leaf(MakeDevice(static_cast<int>(n), kIccApprox));
    }
    // Any trouble with Alternate is swallowed, and the device space for N takes its place, so from
    // here on the result is a usable space.
    base::Result<Cached> alt = Parse(obj::Get(d, "Alternate"), res, depth);
    if (alt.ok() && alt->space->N() == n && !alt->space->special()) return Above(alt->space, *alt);
    return Leaf(MakeDevice(static_cast<int>(n)));
  }

  base::Result<Cached> DeviceN(std::span<const obj::Object> a, const obj::Dict* res, int depth) {
    const base::Error bad = base::Error::New("color: bad DeviceN");
    auto [names, is_array] = Elem(a, 1).Array();
    if (!is_array || names.empty() || names.size() > kMaxDeviceN) return bad;
    base::Result<Cached> alt = Parse(Raw(a, 2), res, depth);
    if (!alt.ok()) return alt.error();
    base::Result<function::FunctionPtr> tint = function::Load(f_, Raw(a, 3));
    // The tint function must fill every component of the alternate space: over CMYK it needs at
    // least four outputs, and more are accepted.
    if (!tint.ok() || alt->space->special() || (*tint)->Outputs() < alt->space->N()) return bad;
    return Above(MakeDeviceN(static_cast<int>(names.size()), alt->space, *tint, s_.budget_), *alt);
  }

  base::Result<Cached> Separation(std::span<const obj::Object> a, const obj::Dict* res, int depth) {
    // Checked before the alternate space is parsed, so a None colorant works even if that space or
    // the tint is broken.
    if (auto [name, is_name] = Elem(a, 1).Name(); is_name && name == "None") {
      return Leaf(MakeSeparation(nullptr, nullptr, s_.budget_));
    }
    base::Result<Cached> alt = Parse(Raw(a, 2), res, depth);
    if (!alt.ok()) return alt.error();
    if (alt->space->special()) return base::Error::New("color: Separation over a special space");
    // Unlike DeviceN, a tint that is absent, a name, unloadable or short of outputs does not fail
    // the space; it is passed on as null.
    function::FunctionPtr tint;
    const obj::Object fn = Elem(a, 3);
    if (!fn.IsNull() && !fn.Name().second) {
      base::Result<function::FunctionPtr> got = function::Load(f_, Raw(a, 3));
      if (got.ok() && (*got)->Outputs() >= alt->space->N()) tint = *got;
    }
    return Above(MakeSeparation(alt->space, std::move(tint), s_.budget_), *alt);
  }

  const Spaces& s_;
  const xref::File& f_;
};

// The budget is a shared pointer because the spaces made here can outlive this object.
Spaces::Spaces(const xref::File& file, int64_t tint_steps)
    : file_(file), budget_(std::make_shared<TintBudget>(tint_steps)) {}

base::Result<SpacePtr> Spaces::Parse(const obj::Object& o, const obj::Dict* resources) const {
  base::Result<Cached> got = Parser(*this).Parse(o, resources, 0);
  if (!got.ok()) return got.error();
  return got->space;
}

// Looks at the budget as it stands now, so a call made before the colours are converted can miss
// the note.
std::vector<std::string> Spaces::Notes() const {
  if (budget_->Spent()) return {std::string(kTintBudgetNote)};
  return {};
}

base::Result<SpacePtr> Parse(const xref::File& file, const obj::Object& o,
                             const obj::Dict* resources) {
  // The temporary Spaces gives each call an empty cache and a budget of its own. Callers with many
  // spaces from one file share both by keeping a Spaces.
  return Spaces(file).Parse(o, resources);
}

}  // namespace tavry::pdfrender::color
