// Small halftone regions from the input's parameters: decoding ends within the work budget, and
// a region that decodes has the asked size; with one pattern (no plane decoded) every cell holds
// that pattern, as composing it cell by cell shows.
#include "jbig2_fuzz.h"
#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/halftone/halftone.h"

using namespace tavry::jbig2;
using jbig2_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jbig2_fuzz::Input in(data, size);
  halftone::HTRDProc h;
  h.HBW = static_cast<uint32_t>(in.Range(1, 300));
  h.HBH = static_cast<uint32_t>(in.Range(1, 300));
  uint8_t flags = in.Byte();
  h.HMMR = flags & 1;
  h.HTEMPLATE = (flags >> 1) & 3;
  h.HENABLESKIP = flags & 8;
  h.HCOMBOP = (flags >> 4) & 7;
  h.HDEFPIXEL = flags & 0x80;
  h.HGW = static_cast<uint32_t>(in.Range(0, 400));
  h.HGH = static_cast<uint32_t>(in.Range(0, 400));
  h.HGX = in.Range(-30000, 30000) * 16;
  h.HGY = in.Range(-30000, 30000) * 16;
  h.HRX = static_cast<uint16_t>(in.Range(0, 65535));
  h.HRY = static_cast<uint16_t>(in.Range(0, 65535));
  int32_t pw = in.Range(1, 64), ph = in.Range(1, 64);
  h.HPW = static_cast<uint8_t>(pw);
  h.HPH = static_cast<uint8_t>(ph);
  h.HNUMPATS = static_cast<uint32_t>(in.Range(0, 9));
  std::vector<std::unique_ptr<page::Image>> pats;
  for (uint32_t i = 0; i < h.HNUMPATS; ++i) pats.push_back(in.Bitmap(pw, ph));
  for (const auto& p : pats) h.HPATS.push_back(p.get());
  std::vector<uint8_t> rest(in.Rest().begin(), in.Rest().end());
  const uint64_t limit = uint64_t{1} << 19;
  state::WorkBudget work(limit);
  bio::BitStream stream(rest);
  tavry::base::Result<std::unique_ptr<page::Image>> got = [&] {
    if (h.HMMR) return h.DecodeMMR(&stream, &work);
    arith::Decoder decoder(&stream, &work);
    std::vector<arith::Ctx> contexts(generic::ContextCount(h.HTEMPLATE));
    return h.DecodeArith(&decoder, contexts, &work);
  }();
  // One composition (at most a whole plane) or one row of decisions may pass the limit before
  // it is noticed.
  Check(work.Used() <= limit + 401 * 51);
  if (!got.ok()) return 0;
  Check((*got)->Width() == static_cast<int32_t>(h.HBW) &&
        (*got)->Height() == static_cast<int32_t>(h.HBH));
  if (h.HNUMPATS == 1) {
    auto model = page::Image::New(static_cast<int32_t>(h.HBW), static_cast<int32_t>(h.HBH));
    model->Fill(h.HDEFPIXEL);
    for (uint32_t mg = 0; mg < h.HGH; ++mg) {
      for (uint32_t ng = 0; ng < h.HGW; ++ng) {
        int64_t x = (int64_t{h.HGX} + int64_t{mg} * h.HRY + int64_t{ng} * h.HRX) >> 8;
        int64_t y = (int64_t{h.HGY} + int64_t{mg} * h.HRX - int64_t{ng} * h.HRY) >> 8;
        if (x < -1000000 || x > 1000000 || y < -1000000 || y > 1000000) continue;
        pats[0]->ComposeTo(model.get(), static_cast<int32_t>(x), static_cast<int32_t>(y),
                           static_cast<uint32_t>(h.HCOMBOP));
      }
    }
    Check(jbig2_fuzz::Same(*model, **got));
  }
  return 0;
}
