#include "pdfrender/jpx/dwt.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <vector>

#include "base/worker_pool.h"
#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr size_t kLanes = 8;
constexpr uint64_t kParallelSamples = 65'536;
constexpr size_t kMaxWorkers = 16;

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

struct Rect {
  uint32_t w = 0, h = 0;
  uint32_t sn_h = 0, sn_v = 0;  // low-pass samples of a row and of a column
  uint32_t cas_h = 0, cas_v = 0;
};

Rect Level(const TcdTilecomp& tc, uint32_t j) {
  const TcdResolution& r = tc.resolutions.at(j);
  const TcdResolution& low = tc.resolutions.at(j - 1);
  Rect out;
  out.w = static_cast<uint32_t>(r.x1 - r.x0);
  out.h = static_cast<uint32_t>(r.y1 - r.y0);
  out.sn_h = static_cast<uint32_t>(low.x1 - low.x0);
  out.sn_v = static_cast<uint32_t>(low.y1 - low.y0);
  out.cas_h = static_cast<uint32_t>(r.x0) & 1;
  out.cas_v = static_cast<uint32_t>(r.y0) & 1;
  return out;
}

// The stride of the component's buffer and the largest side of resolutions 1 .. levels − 1.
std::pair<size_t, uint32_t> Extent(const TcdTilecomp& tc, uint32_t levels) {
  const TcdResolution& top = tc.resolutions.at(tc.minimum_num_resolutions - 1);
  uint32_t maxdim = 0;
  for (uint32_t j = 1; j < levels; ++j) {
    Rect r = Level(tc, j);
    maxdim = std::max({maxdim, r.w, r.h});
  }
  return {static_cast<size_t>(top.x1 - top.x0), maxdim};
}

// The level lies inside the buffer and splits its lines as its parity says.
void CheckFits(const TcdTilecomp& tc, size_t stride, const Rect& r) {
  guard::Check(r.w <= stride && (r.h == 0 || (size_t{r.h} - 1) * stride + r.w <= tc.data.size()),
               "wavelet level outside its buffer");
  guard::Check(r.sn_h == (r.w + 1 - r.cas_h) / 2 && r.sn_v == (r.h + 1 - r.cas_v) / 2,
               "wavelet level split");
}

// 9-7 lifting over 8 lanes: position q of lane k at lanes[8q + k].
void Lift97(float* lanes, size_t n, uint32_t parity, float c) {
  float twice = c + c;
  for (size_t p = parity; p < n; p += 2) {
    float* x = lanes + p * kLanes;
    bool has_left = p > 0, has_right = p + 1 < n;
    if (has_left && has_right) {
      const float* l = x - kLanes;
      const float* r = x + kLanes;
      for (size_t k = 0; k < kLanes; ++k) x[k] += (l[k] + r[k]) * c;
    } else if (has_left || has_right) {
      const float* o = has_left ? x - kLanes : x + kLanes;
      for (size_t k = 0; k < kLanes; ++k) x[k] += o[k] * twice;
    }
  }
}

void Decode97(float* lanes, uint32_t sn, uint32_t dn, uint32_t cas) {
  if ((cas == 0 && dn == 0 && sn <= 1) || (cas == 1 && sn == 0 && dn <= 1)) return;
  size_t n = size_t{sn} + dn;
  constexpr float kK = 1.2301741f;
  constexpr float kHigh = 1.625732421875f;
  for (size_t p = 0; p < n; ++p) {
    float s = (p & 1) == cas ? kK : kHigh;
    float* x = lanes + p * kLanes;
    for (size_t k = 0; k < kLanes; ++k) x[k] *= s;
  }
  // Low-pass positions have the parity of cas, high-pass ones the other.
  Lift97(lanes, n, cas, -0.4435068667f);
  Lift97(lanes, n, 1 - cas, -0.8829110861f);
  Lift97(lanes, n, cas, 0.0529801175f);
  Lift97(lanes, n, 1 - cas, 1.5861343145f);
}

// Runs task(worker, t) for t < n on up to `workers` threads of the pool, each worker its own.
template <typename Fn>
void DwtParallel(size_t workers, size_t n, Fn&& task) {
  if (workers <= 1 || n <= 1) {
    for (size_t t = 0; t < n; ++t) task(0, t);
    return;
  }
  std::atomic<size_t> next{0};
  base::ParallelFor(std::min(workers, n), [&](size_t worker) {
    for (size_t t = next++; t < n; t = next++) task(worker, t);
  });
}

}  // namespace

void ParallelRanges(size_t n, const std::function<void(size_t, size_t)>& fn) {
  if (n < kParallelSamples || base::Processors() < 2) {
    fn(0, n);
    return;
  }
  size_t tasks = (n + kParallelSamples - 1) / kParallelSamples;
  base::ParallelFor(tasks, [&](size_t t) {
    fn(t * kParallelSamples, std::min<size_t>((t + 1) * kParallelSamples, n));
  });
}

namespace {

// Columns of the 5-3 transform done side by side, so that each lifting step runs over a row of
// adjacent samples rather than down one column at a time.
constexpr size_t kLanes53 = 16;

uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// x[i] = step(x[i], y[i + da], y[i + db]) for i < nx, each index of y clamped to [0, ny): the
// whole-sample symmetric extension mirrors a neighbour one step past the line onto the nearest
// sample of the same band. Sample i of lane k is at [i × S + k]. REQUIRES: ny ≥ 1.
template <size_t S, typename Step>
void LiftBand(int32_t* x, size_t nx, const int32_t* y, size_t ny, int da, int db, Step step) {
  auto clamped = [&](size_t i, int d) {
    int64_t j = static_cast<int64_t>(i) + d;
    return static_cast<size_t>(std::clamp<int64_t>(j, 0, static_cast<int64_t>(ny) - 1));
  };
  auto edge = [&](size_t i) {
    const int32_t* a = y + clamped(i, da) * S;
    const int32_t* b = y + clamped(i, db) * S;
    for (size_t k = 0; k < S; ++k) x[i * S + k] = step(x[i * S + k], a[k], b[k]);
  };
  size_t begin = std::min<size_t>(da < 0 ? 1 : 0, nx);
  size_t end = std::clamp<size_t>(ny > static_cast<size_t>(db) ? ny - db : 0, begin, nx);
  for (size_t i = 0; i < begin; ++i) edge(i);
  if (end > begin) {
    // Here every neighbour lies inside y: a plain loop over adjacent samples.
    int32_t* xs = x + begin * S;
    const int32_t* a = y + static_cast<size_t>(static_cast<int64_t>(begin) + da) * S;
    const int32_t* b = y + static_cast<size_t>(static_cast<int64_t>(begin) + db) * S;
    for (size_t i = 0; i < (end - begin) * S; ++i) xs[i] = step(xs[i], a[i], b[i]);
  }
  for (size_t i = end; i < nx; ++i) edge(i);
}

// The two lifting steps of the 5-3 on a line held as its bands, low-pass lo[0, sn) and high-pass
// hi[0, dn), in 32 bits with wrap-around, as damaged data may overflow. REQUIRES: sn, dn ≥ 1.
template <size_t S>
void Lift53(int32_t* lo, size_t sn, int32_t* hi, size_t dn, uint32_t cas) {
  // A low-pass sample at position p has the high-pass ones at p − 1 and p + 1 beside it: with
  // cas 0 those are hi[i − 1] and hi[i], with cas 1 hi[i] and hi[i + 1]; the other way round for
  // the high-pass samples.
  int d = cas == 0 ? -1 : 0;
  LiftBand<S>(lo, sn, hi, dn, d, d + 1, [](int32_t x, int32_t a, int32_t b) {
    return Wrap(U(x) - U(Wrap(U(a) + U(b) + 2) >> 2));
  });
  LiftBand<S>(hi, dn, lo, sn, -1 - d, -d, [](int32_t x, int32_t a, int32_t b) {
    return Wrap(U(x) + U(Wrap(U(a) + U(b)) >> 1));
  });
}

// The vertical 5-3 of a level, kLanes53 columns at a time through `lanes` (h × kLanes53).
void Idwt53Columns(int32_t* buf, size_t stride, const Rect& r, int32_t* lanes) {
  size_t h = r.h, sn = r.sn_v, dn = h - sn;
  for (size_t x0 = 0; x0 < r.w; x0 += kLanes53) {
    size_t cols = std::min(kLanes53, r.w - x0);
    if (h == 1) {
      if (r.cas_v == 1) {
        for (size_t k = 0; k < cols; ++k) buf[x0 + k] /= 2;
      }
      continue;
    }
    for (size_t y = 0; y < h; ++y) {
      std::copy_n(buf + y * stride + x0, cols, lanes + y * kLanes53);
    }
    Lift53<kLanes53>(lanes, sn, lanes + sn * kLanes53, dn, r.cas_v);
    for (size_t i = 0; i < sn; ++i) {
      std::copy_n(lanes + i * kLanes53, cols, buf + (2 * i + r.cas_v) * stride + x0);
    }
    for (size_t i = 0; i < dn; ++i) {
      std::copy_n(lanes + (sn + i) * kLanes53, cols, buf + (2 * i + 1 - r.cas_v) * stride + x0);
    }
  }
}

}  // namespace

void Idwt53Line(std::span<int32_t> line, uint32_t sn, uint32_t cas, std::span<int32_t> scratch) {
  size_t n = line.size();
  if (n == 0) return;
  if (n == 1) {
    if (cas == 1) line[0] /= 2;
    return;
  }
  guard::Check(sn == (n + 1 - cas) / 2 && scratch.size() >= n, "5-3 line split");
  size_t dn = n - sn;
  int32_t* lo = line.data();
  int32_t* hi = lo + sn;
  Lift53<1>(lo, sn, hi, dn, cas);
  int32_t* x = scratch.data();
  for (size_t i = 0; i < sn; ++i) x[2 * i + cas] = lo[i];
  for (size_t i = 0; i < dn; ++i) x[2 * i + 1 - cas] = hi[i];
  std::copy(x, x + n, line.begin());
}

bool DwtDecode(TcdTilecomp& tc, uint32_t levels) {
  if (levels <= 1) return true;
  const auto extent = Extent(tc, levels);
  const size_t stride = extent.first;
  const uint32_t maxdim = extent.second;
  if (stride == 0) return true;
  std::vector<int32_t> scratch(maxdim), lanes(size_t{maxdim} * kLanes53);
  for (uint32_t j = 1; j < levels; ++j) {
    Rect r = Level(tc, j);
    CheckFits(tc, stride, r);
    for (uint32_t y = 0; y < r.h; ++y) {
      std::span<int32_t> row(&tc.data[y * stride], r.w);
      Idwt53Line(row, r.sn_h, r.cas_h, scratch);
    }
    Idwt53Columns(tc.data.data(), stride, r, lanes.data());
  }
  return true;
}

bool DwtDecodeReal(TcdTilecomp& tc, uint32_t levels) {
  if (levels <= 1) return true;
  const auto extent = Extent(tc, levels);
  const size_t stride = extent.first;
  const uint32_t maxdim = extent.second;
  if (maxdim == 0) return false;
  const TcdResolution& top = tc.resolutions.at(tc.minimum_num_resolutions - 1);
  uint64_t samples = uint64_t(top.x1 - top.x0) * uint64_t(top.y1 - top.y0);
  size_t workers =
      samples < kParallelSamples ? 1 : std::clamp<size_t>(base::Processors(), 1, kMaxWorkers);
  std::vector<std::vector<float>> lanes(workers, std::vector<float>((size_t{maxdim} + 1) * kLanes));
  int32_t* buf = tc.data.data();
  for (uint32_t j = 1; j < levels; ++j) {
    Rect r = Level(tc, j);
    CheckFits(tc, stride, r);
    uint32_t dn_h = r.w - r.sn_h, dn_v = r.h - r.sn_v;
    DwtParallel(workers, (size_t{r.h} + kLanes - 1) / kLanes, [&](size_t worker, size_t t) {
      float* l = lanes[worker].data();
      size_t y0 = t * kLanes, rows = std::min<size_t>(kLanes, r.h - y0);
      std::fill(l, l + (size_t{r.w} + 1) * kLanes, 0.0f);
      for (size_t k = 0; k < rows; ++k) {
        const int32_t* row = buf + (y0 + k) * stride;
        for (size_t i = 0; i < r.sn_h; ++i) {
          l[(2 * i + r.cas_h) * kLanes + k] = std::bit_cast<float>(row[i]);
        }
        for (size_t i = 0; i < dn_h; ++i) {
          l[(2 * i + 1 - r.cas_h) * kLanes + k] = std::bit_cast<float>(row[r.sn_h + i]);
        }
      }
      Decode97(l, r.sn_h, dn_h, r.cas_h);
      for (size_t k = 0; k < rows; ++k) {
        int32_t* row = buf + (y0 + k) * stride;
        for (size_t p = 0; p < r.w; ++p) row[p] = std::bit_cast<int32_t>(l[p * kLanes + k]);
      }
    });
    DwtParallel(workers, (size_t{r.w} + kLanes - 1) / kLanes, [&](size_t worker, size_t t) {
      float* l = lanes[worker].data();
      size_t x0 = t * kLanes, cols = std::min<size_t>(kLanes, r.w - x0);
      std::fill(l, l + (size_t{r.h} + 1) * kLanes, 0.0f);
      auto gather = [&](size_t src_row, size_t pos) {
        const int32_t* s = buf + src_row * stride + x0;
        for (size_t k = 0; k < cols; ++k) l[pos * kLanes + k] = std::bit_cast<float>(s[k]);
      };
      for (size_t i = 0; i < r.sn_v; ++i) gather(i, 2 * i + r.cas_v);
      for (size_t i = 0; i < dn_v; ++i) gather(r.sn_v + i, 2 * i + 1 - r.cas_v);
      Decode97(l, r.sn_v, dn_v, r.cas_v);
      for (size_t p = 0; p < r.h; ++p) {
        int32_t* d = buf + p * stride + x0;
        for (size_t k = 0; k < cols; ++k) d[k] = std::bit_cast<int32_t>(l[p * kLanes + k]);
      }
    });
  }
  return true;
}

}  // namespace tavry::pdfrender::jpx
