// Arbitrary bytes as an ICC profile, and each of its tags as a curve and as a LUT: a curve never
// claims more bytes than its tag holds and reads the same every time; a LUT's stages chain (each
// stage reads what the one before gives) and a lookup table returns its last node exactly for
// inputs at the top of every channel. A profile builds a transform through the cache exactly when
// it builds one without it, refusals are one of the two profile errors, and both transforms
// convert every colour alike.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pdfrender/color/icc/curve.h"
#include "pdfrender/color/icc/profile.h"
#include "pdfrender/color/icc/stage.h"
#include "pdfrender/color/icc/transform.h"

namespace {

using namespace tavry::pdfrender::icc;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckTag(std::string_view tag) {
  auto [curve, used] = ReadCurve(tag);
  Check(used <= tag.size());
  if (used > 0) {
    for (float x : {-1.0f, 0.0f, 0.25f, 1.0f, 2.0f}) {
      const float a = curve.EvalFloat(x), b = curve.EvalFloat(x);
      Check(std::memcmp(&a, &b, sizeof a) == 0);
    }
  }
  auto lut = ReadLut(tag);
  if (!lut.ok()) return;
  std::vector<float> v(static_cast<size_t>(lut->stages.empty() ? 0 : lut->stages[0].in), 0.5f);
  for (const Stage& s : lut->stages) {
    Check(static_cast<size_t>(s.in) == v.size() && s.out <= kMaxChannels);
    std::vector<float> next(static_cast<size_t>(s.out));
    s.Eval(v, next);
    v = next;
    if (s.kind == StageKind::kLookup) {
      const Clut& c = *s.clut;
      std::array<uint16_t, kMaxChannels> top, out;
      top.fill(65535);
      c.Eval16(top.data(), out.data());
      Check(std::memcmp(out.data(), &c.table[c.table.size() - static_cast<size_t>(c.nout)],
                        static_cast<size_t>(c.nout) * 2) == 0);
    }
  }
}

void CheckTransform(std::string_view bytes, const Profile& p) {
  auto t = New(p);
  auto cached = NewFromData(bytes);
  Check(t.ok() == cached.ok());
  if (!t.ok()) {
    Check(tavry::base::Is(t.error(), ErrInvalidProfile) ||
          tavry::base::Is(t.error(), ErrUnsupportedProfile));
    return;
  }
  const Transform& a = **t;
  const Transform& b = **cached;
  for (int v : {0, 1, 77, 128, 254, 255}) {
    const uint8_t in[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                           static_cast<uint8_t>(v / 2), static_cast<uint8_t>(v)};
    Check(a.Translate8(in) == b.Translate8(in));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto p = Profile::Parse(bytes);
  if (!p.ok()) {
    // The tag readers face the raw bytes too, past the container's checks.
    if (size > 8) CheckTag(bytes);
    return 0;
  }
  CheckTransform(bytes, *p);
  for (const char* sig : {"A2B0", "rTRC", "gTRC", "bTRC", "kTRC", "rXYZ", "wtpt"}) {
    if (auto tag = p->Tag(sig)) CheckTag(*tag);
  }
  return 0;
}
