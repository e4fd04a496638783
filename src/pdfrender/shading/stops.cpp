// Gradient stops: the colour function sampled at the seams of stitched functions and refined
// until straight lines between neighbouring stops stay within half an 8-bit step of it.
#include <algorithm>
#include <cmath>
#include <functional>

#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading {
namespace {

// Tested before a split, not before a push, so ranges already split still add their ends and a
// list can pass 512.
constexpr size_t kMaxStops = 512;
constexpr int kMaxDepth = 10;
constexpr double kTolerance = 1.0 / 510;

struct Cut {
  double s;
  float t;
};

bool SameColor(const Stop& a, const Stop& b) {
  return std::abs(a.r - b.r) < 1e-9 && std::abs(a.g - b.g) < 1e-9 && std::abs(a.b - b.b) < 1e-9;
}

// Keeps both ends of a run of one colour and drops its inside: A A A B becomes A A B. The
// comparison with the next stop preserves the place where the colour starts to change.
std::vector<Stop> Dedupe(const std::vector<Stop>& stops) {
  if (stops.size() < 3) return stops;
  std::vector<Stop> out{stops.front()};
  for (size_t i = 1; i + 1 < stops.size(); ++i) {
    if (SameColor(stops[i], out.back()) && SameColor(stops[i], stops[i + 1])) continue;
    out.push_back(stops[i]);
  }
  out.push_back(stops.back());
  return out;
}

using Sampler = std::function<Stop(double)>;

// Appends the stops after a up to b, so the caller must have pushed a already. The left half goes
// first to keep offsets ascending.
void Refine(std::vector<Stop>& stops, int depth, const Sampler& sample, const Stop& a,
            const Stop& b) {
  if (depth < kMaxDepth && stops.size() < kMaxStops) {
    // A curve symmetric about the middle can meet the line at 0.5 and still stray at 0.25, so one
    // probe is not enough.
    for (double v : {0.25, 0.5, 0.75}) {
      Stop m = sample(a.offset + (b.offset - a.offset) * v);
      auto off = [&](double ca, double cb, double cm) {
        return std::abs(ca + (cb - ca) * v - cm) > kTolerance;
      };
      if (off(a.r, b.r, m.r) || off(a.g, b.g, m.g) || off(a.b, b.b, m.b)) {
        Stop mid = sample(0.5 * (a.offset + b.offset));
        Refine(stops, depth + 1, sample, a, mid);
        Refine(stops, depth + 1, sample, mid, b);
        return;
      }
    }
  }
  stops.push_back(b);
}

}  // namespace

std::vector<Stop> Shading::Stops() const {
  auto stop_at = [this](double x, float t) {
    color::RGB c = Color(t);
    return Stop{x, c[0], c[1], c[2]};
  };
  // Offsets map onto parameters through the 256 steps of an 8-bit gradient, centred on the
  // 255 steps between its ends.
  auto input = [this](double x) {
    double u = (255 * x - 0.5) * (1.0 / 256);
    if (!std::isnan(u)) u = std::max(0.0, std::min(u, 255.0 / 256));
    return t0_ + (t1_ - t0_) * static_cast<float>(u);
  };

  std::vector<Cut> cuts{{0, t0_}};
  const double d = static_cast<double>(t1_ - t0_);
  for (const function::FunctionPtr& f : funcs_) {
    if (!f || d == 0) continue;
    for (float b : f->SubDomains()) {
      // The seam goes to the next 255th: over a domain of 0 to 1, a bound at 0.3 is 76.8 of 256,
      // so s = 77/255. The 1e-9 keeps rounding noise from moving a whole result one step on.
      double s = std::ceil(static_cast<double>(b - t0_) / d * 256 - 1e-9) / 255;
      if (s > 0 && s < 1) cuts.push_back({s, b});
    }
  }
  cuts.push_back({1, t1_});
  std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.s < b.s; });

  std::vector<Stop> stops;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const Cut c0 = cuts[k], c1 = cuts[k + 1];
    // Functions sharing a bound give equal cuts. Inner cuts are whole 255ths below 1, so the last
    // piece is never skipped.
    if (c1.s - c0.s < 1e-9) continue;
    const float lo = std::min(c0.t, c1.t), hi = std::max(c0.t, c1.t);
    const bool last = k + 2 == cuts.size();
    // A piece never samples the next piece's function at their shared seam.
    const float below_hi = lo == hi ? hi : std::nextafter(hi, lo);
    Sampler sample = [&](double x) {
      float p = std::max(input(x), lo);
      if (last) {
        p = std::min(p, hi);
      } else if (!(p < hi)) {
        p = below_hi;
      }
      return stop_at(x, p);
    };
    Stop a = sample(c0.s);
    // input(1) reaches only 254.5/256 of the domain; the final stop takes its colour at 255/256.
    Stop b = last ? stop_at(1, (t1_ - t0_) * 255.0f * (1.0f / 256) + t0_) : sample(c1.s);
    // Two stops at one offset with different colours are both kept, which gives a seam its hard
    // edge.
    if (stops.empty() || stops.back().offset != a.offset || !SameColor(stops.back(), a)) {
      stops.push_back(a);
    }
    Refine(stops, 0, sample, a, b);
    if (stops.size() > kMaxStops) break;
  }
  return Dedupe(stops);
}

}  // namespace tavry::pdfrender::shading
