/*
 * Turns calculator program text into a tree of PsInstr. ParsePostScript demands an opening brace,
 * then Parser::Proc reads tokens from Word up to the matching closing brace and calls itself for
 * each inner one. All levels advance the same position, so an outer procedure resumes right after
 * the inner one ends. A token found in the sorted operator table becomes that operator, and
 * anything else goes through ParseNumber. PsOpName uses the same table in the other direction.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "pdfrender/function/function.h"
#include "pdfrender/function/postscript.h"

namespace tavry::pdfrender::function {
namespace {

struct OpName {
  std::string_view name;
  PsOp op;
};

// Sorted by name, so that a lookup is a binary search.
constexpr std::array<OpName, 42> kOps = {{
    {"abs", kPsAbs},       {"add", kPsAdd},           {"and", kPsAnd},
    {"atan", kPsAtan},     {"bitshift", kPsBitshift}, {"ceiling", kPsCeiling},
    {"copy", kPsCopy},     {"cos", kPsCos},           {"cvi", kPsCvi},
    {"cvr", kPsCvr},       {"div", kPsDiv},           {"dup", kPsDup},
    {"eq", kPsEq},         {"exch", kPsExch},         {"exp", kPsExp},
    {"false", kPsFalse},   {"floor", kPsFloor},       {"ge", kPsGe},
    {"gt", kPsGt},         {"idiv", kPsIdiv},         {"if", kPsIf},
    {"ifelse", kPsIfelse}, {"index", kPsIndex},       {"le", kPsLe},
    {"ln", kPsLn},         {"log", kPsLog},           {"lt", kPsLt},
    {"mod", kPsMod},       {"mul", kPsMul},           {"ne", kPsNe},
    {"neg", kPsNeg},       {"not", kPsNot},           {"or", kPsOr},
    {"pop", kPsPop},       {"roll", kPsRoll},         {"round", kPsRound},
    {"sin", kPsSin},       {"sqrt", kPsSqrt},         {"sub", kPsSub},
    {"true", kPsTrue},     {"truncate", kPsTruncate}, {"xor", kPsXor},
}};

bool IsSpace(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The percent sign is not listed because Word deals with it: it ends a token but never becomes
// one.
bool IsDelimiter(char c) {
  switch (c) {
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Whether a well-formed number too large or too small for a double is too large (else it is a
// value closer to 0 than any double).
bool Overflows(std::string_view digits) {
  const size_t e = digits.find_first_of("eE");
  // The exponent's sign decides when there is one: 1e400 is too large, 1e-400 too small.
  if (e != std::string_view::npos) return e + 1 >= digits.size() || digits[e + 1] != '-';
  // Without an exponent, only a nonzero digit before the point can make the number large.
  const std::string_view whole = digits.substr(0, digits.find('.'));
  return whole.find_first_of("123456789") != std::string_view::npos;
}

// A token as a float: 0 when it is no number, +-infinity past the float range.
float ParseNumber(std::string_view t) {
  std::string_view digits = t;
  // from_chars does not accept a leading plus sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0.0f;
  const char* end = digits.data() + digits.size();
  float f = 0;
  auto [pf, ecf] = std::from_chars(digits.data(), end, f);
  // The whole token must be consumed, so 1.5x counts as no number and gives 0.
  if (pf != end) return 0.0f;
  if (ecf == std::errc()) return f;
  if (ecf != std::errc::result_out_of_range) return 0.0f;
  const bool negative = digits.front() == '-';
  constexpr float kInf = std::numeric_limits<float>::infinity();
  double d = 0;
  // The float parse reports the same error for too large and too small, so the wider type tells
  // them apart: 1e39 fits a double but exceeds the largest float and becomes infinity, while 1e-50
  // converts to 0.
  auto [pd, ecd] = std::from_chars(digits.data(), end, d);
  bool big = false;
  if (ecd == std::errc()) {
    // Below the float range the nearest float (a subnormal or 0) is the value.
    if (std::fabs(d) <= std::numeric_limits<float>::max()) return static_cast<float>(d);
    big = true;
  } else {
    big = pd == end && Overflows(digits);
  }
  if (big) return negative ? -kInf : kInf;
  // The sign survives even when the magnitude is lost.
  return negative ? -0.0f : 0.0f;
}

class Parser {
 public:
  explicit Parser(std::string_view data) : data_(data) {}

  // The next token; empty at the end of the data.
  std::string_view Word() {
    // Blanks and comments may alternate, so both are skipped until neither is left. The line end
    // closing a comment is skipped as a blank on the next round.
    for (;;) {
      while (pos_ < data_.size() && IsSpace(data_[pos_])) ++pos_;
      if (pos_ >= data_.size() || data_[pos_] != '%') break;
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    }
    if (pos_ >= data_.size()) return {};
    const size_t start = pos_;
    // A delimiter is a token by itself, so {dup} splits into three. Tokens are views into data_,
    // not copies.
    if (IsDelimiter(data_[pos_])) return data_.substr(pos_++, 1);
    while (pos_ < data_.size() && !IsSpace(data_[pos_]) && !IsDelimiter(data_[pos_]) &&
           data_[pos_] != '%') {
      ++pos_;
    }
    return data_.substr(start, pos_ - start);
  }

  // One procedure after its opening brace, through its closing one.
  bool Proc(int depth, std::vector<PsInstr>& out) {
    // Limits the recursion below, which follows the nesting of the input.
    if (depth > kPsMaxNesting) return false;
    for (;;) {
      const std::string_view t = Word();
      // The data ended before the closing brace.
      if (t.empty()) return false;
      if (t == "}") return true;
      PsInstr in;
      if (t == "{") {
        in.op = kPsProc;
        if (!Proc(depth + 1, in.proc)) return false;
      } else if (auto it = std::lower_bound(
                     kOps.begin(), kOps.end(), t,
                     [](const OpName& o, std::string_view k) { return o.name < k; });
                 it != kOps.end() && it->name == t) {
        in.op = it->op;
      } else {
        // An unknown name is not an error: ParseNumber returns 0 for it, and op keeps its default.
        in.val = ParseNumber(t);
      }
      out.push_back(std::move(in));
    }
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace

// Scans linearly because the table is ordered by name, not by op. The result is empty for
// kPsNumber and kPsProc, which have no entry.
std::string_view PsOpName(PsOp op) {
  for (const OpName& o : kOps) {
    if (o.op == op) return o.name;
  }
  return {};
}

base::Result<std::vector<PsInstr>> ParsePostScript(std::string_view program) {
  Parser p(program);
  if (p.Word() != "{") return ErrInvalidFunction;
  std::vector<PsInstr> prog;
  if (!p.Proc(0, prog)) return ErrInvalidFunction;
  return prog;
}

}  // namespace tavry::pdfrender::function
