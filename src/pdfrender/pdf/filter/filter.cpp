/*
 * Turns a stream dictionary into an ordered list of steps, then feeds bytes through them, each
 * step's output becoming the next one's input. Chain keeps filter names as written, so an unknown
 * name only surfaces later, in Decode. Decode expands abbreviations, settles image codecs, Crypt
 * and unknown names itself, and hands Run just the five names it can execute. The first error ends
 * the loop with the bytes at hand.
 */
#include "pdfrender/pdf/filter/filter.h"

#include <utility>

#include "base/quote.h"
#include "pdfrender/pdf/filter/decoders.h"

namespace tavry::pdfrender::filter {
namespace {

using obj::Object;

std::string_view Canonical(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},
      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
      {"DCT", "DCTDecode"},
  };
  for (auto [abbr, full] : kAbbreviations) {
    if (name == abbr) return full;
  }
  return name;
}

bool IsImageCodec(std::string_view full) {
  return full == "DCTDecode" || full == "JPXDecode" || full == "JBIG2Decode" ||
         full == "CCITTFaxDecode";
}

// /EarlyChange, read directly: only a value that reads as the integer 0 turns it off.
bool EarlyChange(const obj::Dict* params) {
  auto [v, ok] = obj::Get(params, "EarlyChange").Int();
  return !ok || v != 0;
}

Decoded Run(std::string_view full, std::string_view data, const Step& step, int64_t max) {
  const obj::Dict* params = step.params.get();
  if (full == "FlateDecode" || full == "LZWDecode") {
    Decoded d = full == "FlateDecode" ? internal::Inflate(data, max)
                                      : internal::Lzw(data, EarlyChange(params), max);
    // With no bytes there is nothing to predict, so the decoder's error stands. After a partial
    // result the predictor still runs, and the error travels along as its `prior`.
    if (d.error && d.bytes.empty()) return d;
    return internal::ApplyPredictor(std::move(d.bytes), params, max, std::move(d.error));
  }
  if (full == "ASCIIHexDecode") return internal::AsciiHex(data, max);
  if (full == "ASCII85Decode") return internal::Ascii85(data, max);
  // No test is needed for the last name: Decode has already turned away whatever is not one of the
  // five.
  return internal::RunLength(data, max);
}

}  // namespace

std::vector<Step> Chain(const obj::Dict* dict, const Resolver& resolve) {
  auto res = [&](const Object& o) { return resolve ? resolve(o) : o; };
  Object filters = res(obj::Get(dict, "Filter"));
  if (filters.IsNull()) filters = res(obj::Get(dict, "F"));
  Object params = res(obj::Get(dict, "DecodeParms"));
  if (params.IsNull()) params = res(obj::Get(dict, "DP"));

  std::vector<Object> list;
  if (filters.kind() == obj::Kind::kName) {
    list.push_back(filters);
  } else if (auto [elems, ok] = filters.Array(); ok) {
    list.assign(elems.begin(), elems.end());
  }
  auto [param_list, params_are_array] = params.Array();
  std::vector<Step> steps;
  for (size_t i = 0; i < list.size(); i++) {
    auto [name, is_name] = res(list[i]).Name();
    // `i` still counts a skipped element, so in [5 /Fl] the name keeps parameter index 1.
    if (!is_name) continue;
    Step step{std::string(name), nullptr};
    if (params_are_array) {
      if (i < param_list.size()) step.params = res(param_list[i]).SharedDict();
    } else if (i == 0) {
      // A lone dictionary belongs to element 0 only: [/A85 /Fl] gives it to A85, and [5 /Fl] gives
      // it to no step.
      step.params = params.SharedDict();
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

Decoded Decode(std::string_view data, std::span<const Step> steps, int64_t max) {
  if (steps.size() > kMaxSteps) return {std::string(data), ErrChainTooLong};
  std::string cur(data);
  for (const Step& step : steps) {
    std::string_view full = Canonical(step.name);
    if (IsImageCodec(full)) {
      auto codec = std::make_shared<ImageCodec>(std::string(full), step.params);
      return {std::move(cur), base::Error::FromNode(std::move(codec))};
    }
    if (full == "Crypt") continue;
    if (full != "FlateDecode" && full != "LZWDecode" && full != "ASCIIHexDecode" &&
        full != "ASCII85Decode" && full != "RunLengthDecode") {
      return {std::move(cur),
              base::Error::WrapText("filter: unknown filter " + base::Quote(step.name),
                                    ErrUnknownFilter)};
    }
    // Run reads `cur` through a view, so `cur` may be replaced only after it has returned.
    Decoded d = Run(full, cur, step, max);
    if (d.error) return d;
    cur = std::move(d.bytes);
  }
  return {std::move(cur), std::nullopt};
}

}  // namespace tavry::pdfrender::filter
