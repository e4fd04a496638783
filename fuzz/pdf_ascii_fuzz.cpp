// ASCII85Decode and ASCIIHexDecode: any bytes encoded (with white space strewn in) decode to
// themselves; arbitrary text decodes under every cap to a prefix of the uncapped output.
#include "pdf_filter_fuzz.h"

using namespace pdf_filter_fuzz;

namespace {

std::string A85(std::string_view in, size_t wrap) {
  std::string out;
  for (size_t i = 0; i < in.size(); i += 4) {
    size_t n = std::min<size_t>(4, in.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 4; k++) v = v << 8 | (k < n ? static_cast<uint8_t>(in[i + k]) : 0);
    if (n == 4 && v == 0) {
      out += 'z';
    } else {
      char group[5];
      for (int k = 4; k >= 0; k--, v /= 85) group[k] = static_cast<char>('!' + v % 85);
      out.append(group, n + 1);
    }
    if (wrap > 0 && (i / 4) % wrap == wrap - 1) out += "\r\n";
  }
  return out + "~>";
}

std::string Hex(std::string_view in, size_t wrap) {
  static constexpr char kDigits[] = "0123456789abcdefABCDEF";
  std::string out;
  for (size_t i = 0; i < in.size(); i++) {
    auto b = static_cast<uint8_t>(in[i]);
    out += kDigits[b >> 4];
    out += (i & 1) && (b & 15) >= 10 ? kDigits[(b & 15) + 6] : kDigits[b & 15];
    if (wrap > 0 && i % wrap == wrap - 1) out += ' ';
  }
  return out + ">";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The last partial group is not checked against the cap: at most three bytes past it.
  CheckCaps("ASCII85Decode", nullptr, in, 3);
  CheckCaps("ASCIIHexDecode", nullptr, in);
  size_t wrap = size > 0 ? data[0] % 8 : 0;
  filter::Decoded a = DecodeOne("A85", nullptr, A85(in, wrap), 0);
  Check(!a.error && a.bytes == in);
  filter::Decoded h = DecodeOne("AHx", nullptr, Hex(in, wrap), 0);
  Check(!h.error && h.bytes == in);
  return 0;
}
