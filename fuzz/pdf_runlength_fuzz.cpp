// RunLengthDecode: any bytes encoded as copy and repeat runs decode to themselves; arbitrary
// bytes decode under every cap to a prefix of the uncapped output.
#include "pdf_filter_fuzz.h"

using namespace pdf_filter_fuzz;

namespace {

std::string Encode(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) run++;
    if (run >= 2) {
      out += static_cast<char>(257 - run);
      out += in[i];
      i += run;
      continue;
    }
    size_t n = std::min<size_t>(128, in.size() - i);
    out += static_cast<char>(n - 1);
    out.append(in.substr(i, n));
    i += n;
  }
  return out + '\x80';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  CheckCaps("RunLengthDecode", nullptr, in);
  filter::Decoded d = DecodeOne("RL", nullptr, Encode(in), 0);
  Check(!d.error && d.bytes == in);
  return 0;
}
