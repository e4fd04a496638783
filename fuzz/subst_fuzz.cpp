// The face mapper on any name and flags: every answer is a built-in face with its table name
// (or a generic or symbol name), the same each time, and a subset tag changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdfrender/font/subst/subst.h"

namespace subst = tavry::pdfrender::font::subst;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const subst::Result& a, const subst::Result& b) {
  return a.face == b.face && a.weight == b.weight && a.italic_angle == b.italic_angle &&
         a.family == b.family && a.generic == b.generic && a.standard == b.standard &&
         a.sys == b.sys && a.cjk == b.cjk && a.weight_cjk == b.weight_cjk &&
         a.italic_cjk == b.italic_cjk && a.charset == b.charset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int flags = static_cast<int>(data[0] | data[1] << 8 | (data[2] & 0x0F) << 16);
  const int weight = (data[3] | data[4] << 8) % 1200;
  const int angle = static_cast<int8_t>(data[5]);
  const bool true_type = data[6] & 1;
  static constexpr int kCharsets[] = {0, 2, 128, 129, 134, 136, 77};
  const int charset = kCharsets[data[7] % 7];
  const std::string name(reinterpret_cast<const char*>(data) + 8, size - 8);

  subst::Result r = subst::Find(name, true_type, flags, weight, angle);
  Check(r.face < subst::kNumFaces && r.sys == nullptr && !r.cjk);
  Check(Same(r, subst::Find(name, true_type, flags, weight, angle)));
  Check(Same(r, subst::FindCJK(name, true_type, flags, weight, angle, 0, nullptr)));
  if (r.standard >= 0) {
    Check(r.face == (r.standard == 12 ? subst::kSymbolFace : subst::kDingbatsFace));
  } else if (r.generic) {
    Check(r.face == subst::kSans ? r.family == "Vodadi Sans"
                                 : r.face == subst::kSerif && r.family == "Vodadi Serif");
  } else {
    Check(r.face < 12 && r.family == subst::Installed(r.face).installed);
  }
  if (!(flags & subst::kCompleteMetrics)) Check(r.italic_angle == 0 || !r.generic);
  // A tag is removed once, so only a name without one (and without blanks that could make one)
  // can show that a tag changes nothing.
  if (name.find(' ') == name.npos && subst::RemoveSubsetPrefix(name) == name &&
      !(true_type && !name.empty() && name[0] == '@')) {
    Check(Same(r, subst::Find("ABCDEF+" + name, true_type, flags, weight, angle)));
  }

  subst::Result c = subst::FindCJK(name, true_type, flags, weight, angle, charset, nullptr);
  Check(c.sys == nullptr && c.face < subst::kNumFaces);
  return 0;
}
