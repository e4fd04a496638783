// Arbitrary bytes as a calculator program: a program that parses is written back as text and
// must parse to one that leaves the same stack, bit for bit, on the same inputs; the stack never
// holds more than 100 values and a run is the same every time.
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pdfrender/function/postscript.h"

namespace {

using namespace tavry::pdfrender::function;

void Check(bool ok) {
  if (!ok) std::abort();
}

void Write(std::string& out, const std::vector<PsInstr>& proc) {
  out += "{";
  for (const PsInstr& in : proc) {
    out += ' ';
    if (in.op == kPsProc) {
      Write(out, in.proc);
    } else if (in.op != kPsNumber) {
      out += PsOpName(in.op);
    } else if (std::isnan(in.val)) {
      out += "nan";
    } else if (std::isinf(in.val)) {
      out += in.val > 0 ? "1e39" : "-1e39";
    } else {
      out += fmt::format("{:.9g}", in.val);
    }
  }
  out += " }";
}

// The stack after running `prog` on `inputs`, as bytes.
std::string Stack(const std::vector<PsInstr>& prog, const float* inputs, size_t n) {
  PsEngine e;
  e.Reset();
  for (size_t i = 0; i < n; ++i) e.Push(inputs[i]);
  e.Exec(prog);
  Check(e.depth() >= 0 && e.depth() <= kPsStackSize);
  std::span<const float> s = e.stack();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(float));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first 8 bytes are two inputs; the rest is the program.
  float inputs[2] = {0.25f, 0.75f};
  if (size >= 8) {
    std::memcpy(inputs, data, 8);
    data += 8, size -= 8;
  }
  auto prog = ParsePostScript(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!prog.ok()) return 0;
  std::string text;
  Write(text, *prog);
  auto again = ParsePostScript(text);
  Check(again.ok());
  const std::string first = Stack(*prog, inputs, 2);
  Check(first == Stack(*prog, inputs, 2));
  Check(first == Stack(*again, inputs, 2));
  return 0;
}
