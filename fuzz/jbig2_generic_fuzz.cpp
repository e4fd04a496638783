// Generic regions: a record and a bitmap made from the input round trip through the encoder and
// every decoding path (templates, AT pixels, typical prediction, skip); the rest of the input,
// decoded as arithmetic data under the same record, ends within the work budget.
#include "jbig2_fuzz.h"
#include "pdfrender/jbig2/generic/generic_test_util.h"

using namespace tavry::jbig2;
using jbig2_fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jbig2_fuzz::Input in(data, size);
  generic::Proc proc;
  proc.GBTEMPLATE = in.Byte() & 3;
  uint8_t flags = in.Byte();
  proc.TPGDON = flags & 1;
  bool nominal = flags & 2;
  proc.GBW = static_cast<uint32_t>(in.Range(1, 70));
  proc.GBH = static_cast<uint32_t>(in.Range(1, 40));
  for (int i = 0; i < 8; i += 2) {
    // AT pixels must lie before the current pixel.
    proc.GBAT[i + 1] = static_cast<int8_t>(-in.Range(0, 3));
    proc.GBAT[i] = static_cast<int8_t>(proc.GBAT[i + 1] == 0 ? -in.Range(1, 8) : in.Range(-8, 8));
  }
  if (nominal) proc.GBAT = generic::kNominalTemplate0At;
  std::unique_ptr<page::Image> skip;
  if (flags & 4) {
    skip = in.Bitmap(in.Range(1, 70), in.Range(1, 40));
    proc.USESKIP = true;
    proc.SKIP = skip.get();
  }
  auto want = in.Bitmap(static_cast<int32_t>(proc.GBW), static_cast<int32_t>(proc.GBH));
  if (skip) {
    for (int32_t y = 0; y < want->Height(); ++y) {
      for (int32_t x = 0; x < want->Width(); ++x) {
        if (skip->GetPixel(x, y)) want->SetPixel(x, y, 0);
      }
    }
  }
  std::vector<uint8_t> coded = generic::EncodeGenericRegion(*want, proc);
  {
    bio::BitStream stream(coded);
    state::WorkBudget work;
    arith::Decoder decoder(&stream, &work);
    std::vector<arith::Ctx> contexts(generic::ContextCount(proc.GBTEMPLATE));
    auto got = generic::DecodeArith(&proc, &decoder, contexts, &work);
    Check(got.ok() && jbig2_fuzz::Same(**got, *want));
  }
  std::vector<uint8_t> rest(in.Rest().begin(), in.Rest().end());
  bio::BitStream stream(rest);
  state::WorkBudget work(uint64_t{1} << 16);
  arith::Decoder decoder(&stream, &work);
  std::vector<arith::Ctx> contexts(generic::ContextCount(proc.GBTEMPLATE));
  proc.GBW = static_cast<uint32_t>(in.Range(1, 1000));
  proc.GBH = static_cast<uint32_t>(in.Range(1, 1000));
  auto any = generic::DecodeArith(&proc, &decoder, contexts, &work);
  Check(work.Used() <= (uint64_t{1} << 16) + proc.GBW + 1);
  if (any.ok()) Check((*any)->Width() == static_cast<int32_t>(proc.GBW));
  return 0;
}
