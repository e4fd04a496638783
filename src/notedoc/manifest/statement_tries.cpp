/*
 * Builds candidate statements from the concurrent values under one entry's keys: each key gives a
 * short list of usable values, and the lists of times, signers and signatures are then crossed.
 * Nothing here verifies a signature, so a returned pairing may be one that nobody signed.
 */
#include "notedoc/manifest/statement_tries.h"

namespace tavry::notedoc {

namespace {

// Concurrent values come from concurrent writers; a handful covers every honest case and keeps
// a document full of rival values from costing a signature check per combination.
constexpr size_t kMaxPerKey = 4;

template <typename T, typename Take>
std::vector<T> Firsts(const Reader& r, ObjId entry, std::string_view key, Take take) {
  std::vector<T> out;
  for (const crdt::ScalarValue& v : Vals(r, entry, key)) {
    // The cap counts accepted values, so a value that take turns down uses up none of the four
    // places.
    if (out.size() == kMaxPerKey) break;
    std::optional<T> got = take(v);
    if (got) out.push_back(std::move(*got));
  }
  return out;
}

}  // namespace

std::vector<Statement> StatementTries(const Reader& r, ObjId entry, std::string_view at_key,
                                      std::string_view by_key, std::string_view sig_key,
                                      std::string_view gen_key) {
  std::vector<int64_t> ats = Firsts<int64_t>(r, entry, at_key, [](const crdt::ScalarValue& v) {
    return v.Int() > 0 ? std::optional<int64_t>(v.Int()) : std::nullopt;
  });
  std::vector<std::string> bys =
      Firsts<std::string>(r, entry, by_key, [](const crdt::ScalarValue& v) {
        return v.Type() == crdt::ScalarType::kString ? std::optional<std::string>(v.Str())
                                                     : std::nullopt;
      });
  std::vector<ByteString> sigs =
      Firsts<ByteString>(r, entry, sig_key, [](const crdt::ScalarValue& v) {
        if (v.Type() != crdt::ScalarType::kBytes) return std::optional<ByteString>();
        return std::optional<ByteString>(ByteString(v.Bytes().begin(), v.Bytes().end()));
      });
  int64_t gen = gen_key.empty() ? 0 : MaxInt(r, entry, gen_key);
  std::vector<Statement> out;
  // At most 4 x 4 x 4 = 64 statements come out, and none when one of the lists is empty. Two
  // times, one signer and two signatures give four, all carrying the same gen.
  for (int64_t at : ats) {
    for (const std::string& by : bys) {
      for (const ByteString& sig : sigs) out.push_back({at, by, sig, gen});
    }
  }
  return out;
}

}  // namespace tavry::notedoc
