/*
 * Prints a J2k's main header in the layout of opj_dump and fetches the tool's own text to compare
 * it with. Spaces, tabs and brace positions are part of the result, since the two are compared as
 * text. RunOpjDump gives the raw output, and CutDumpHeader trims it to the span that DumpHeader
 * writes.
 */
#include "pdfrender/jpx/dump_test_util.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <memory>

namespace tavry::pdfrender::jpx {
namespace {

// C's "%#x": no prefix on zero.
std::string Hex(int64_t v) { return v == 0 ? "0" : fmt::format("{:#x}", v); }

void DumpTccp(std::string& out, uint32_t compno, const Tccp& t) {
  out += fmt::format("\t\t comp {} {{\n", compno);
  out += "\t\t\t csty=" + Hex(t.csty) + "\n";
  out += fmt::format("\t\t\t numresolutions={}\n", t.numresolutions);
  out += fmt::format("\t\t\t cblkw=2^{}\n\t\t\t cblkh=2^{}\n", t.cblkw, t.cblkh);
  out += "\t\t\t cblksty=" + Hex(t.cblksty) + fmt::format("\n\t\t\t qmfbid={}\n", t.qmfbid);
  out += "\t\t\t preccintsize (w,h)=";
  for (uint32_t r = 0; r < t.numresolutions; ++r) {
    out += fmt::format("({},{}) ", t.prcw[r], t.prch[r]);
  }
  out += fmt::format("\n\t\t\t qntsty={}\n\t\t\t numgbits={}\n", t.qntsty, t.numgbits);
  out += "\t\t\t stepsizes (m,e)=";
  // Three bands per resolution but one for the lowest: 6 resolutions give 3 × 6 − 2 = 16. With
  // qntsty 1 only the first step size is printed.
  uint32_t bands = t.qntsty == 1 ? 1 : 3 * t.numresolutions - 2;
  for (uint32_t b = 0; b < bands; ++b) {
    out += fmt::format("({},{}) ", t.stepsizes[b].mant, t.stepsizes[b].expn);
  }
  out += fmt::format("\n\t\t\t roishift={}\n\t\t }}\n", t.roishift);
}

}  // namespace

std::string DumpHeader(const J2k& j2k) {
  const Image& img = j2k.header_image;
  std::string out = "Image info {\n";
  out += fmt::format("\t x0={}, y0={}\n\t x1={}, y1={}\n", img.x0, img.y0, img.x1, img.y1);
  out += fmt::format("\t numcomps={}\n", img.comps.size());
  for (size_t i = 0; i < img.comps.size(); ++i) {
    const ImageComp& c = img.comps[i];
    out +=
        fmt::format("\t\t component {} {{\n\t\t dx={}, dy={}\n\t\t prec={}\n\t\t sgnd={}\n\t}}\n",
                    i, c.dx, c.dy, c.prec, c.sgnd ? 1 : 0);
  }
  out += "}\nCodestream info from main header: {\n";
  const Cp& cp = j2k.cp;
  out += fmt::format("\t tx0={}, ty0={}\n\t tdx={}, tdy={}\n\t tw={}, th={}\n", cp.tx0, cp.ty0,
                     cp.tdx, cp.tdy, cp.tw, cp.th);
  const Tcp& t = j2k.default_tcp;
  out += "\t default tile {\n\t\t csty=" + Hex(t.csty) +
         "\n\t\t prg=" + Hex(static_cast<int32_t>(t.prg)) + "\n";
  out += fmt::format("\t\t numlayers={}\n\t\t mct={}\n", t.numlayers, t.mct);
  for (size_t i = 0; i < t.tccps.size(); ++i) DumpTccp(out, static_cast<uint32_t>(i), t.tccps[i]);
  // Ends at the default tile's brace and leaves the outer block open, as the span from
  // CutDumpHeader does.
  out += "\t }\n";
  return out;
}

std::string CutDumpHeader(const std::string& text) {
  size_t from = text.find("Image info {");
  // Matches the default tile's brace with the outer one right below it; a component's brace is
  // followed by a line that starts with a tab.
  size_t to = text.find("\t }\n}\n", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  // The 4 keeps the tab, space, brace and newline of the tile's last line and drops the outer
  // brace.
  return text.substr(from, to + 4 - from);
}

std::string RunOpjDump(const std::string& path) {
  std::string cmd = "opj_dump -i '" + path + "' 2>/dev/null";
  // The shell starts even when the tool is missing; the output is then empty. pclose runs when the
  // pointer goes out of scope.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return "";
  std::string out;
  std::array<char, 4096> buf;
  for (size_t n; (n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0;) out.append(buf.data(), n);
  return out;
}

}  // namespace tavry::pdfrender::jpx
