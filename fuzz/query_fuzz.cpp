// Arbitrary query texts through the parser, and a note through the tests a query makes of it.
// Input: the query, then optionally a NUL and a note body.
//
// Checks: parsing is deterministic and bounded (at most kMaxQueryTokens tokens are read, each
// result field no larger than the text read); every property filter has a valid key, a known
// operator and a trimmed value (non-empty unless "has"); graph operators carry targets, "between"
// exactly two; folded fields are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "vaultsearch/query.h"

namespace {

using tavry::vaultsearch::ParsedQuery;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  std::string_view text = in.substr(0, nul);
  std::string_view body = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  ParsedQuery q = tavry::vaultsearch::ParseQuery(text);
  Check(q == tavry::vaultsearch::ParseQuery(text));
  size_t read = std::min(text.size(), tavry::vaultsearch::kMaxQueryBytes);
  Check(q.props.size() + q.graph.size() + q.phrases.size() + q.in.size() <=
        tavry::vaultsearch::kMaxQueryTokens);
  Check(q.words.size() <= read && q.terms.size() <= read);
  for (const std::string& t : q.terms) Check(!t.empty() && tavry::base::ValidUTF8(t));
  for (const std::string& p : q.phrases) Check(tavry::base::ValidUTF8(p));
  for (const auto& p : q.props) {
    Check(tavry::vaultsearch::PropKey(p.key));
    Check(p.op == "has" || p.op == "=" || p.op == "!=" || p.op == "<" || p.op == "<=" ||
          p.op == ">" || p.op == ">=");
    Check(p.op == "has" || !p.val.empty());
    Check(tavry::base::TrimSpace(p.val).size() == p.val.size());
  }
  for (const auto& g : q.graph) {
    Check(g.op == "orphan" ? g.targets.empty() : !g.targets.empty());
    Check(g.op != "between" || g.targets.size() == 2);
    for (const std::string& t : g.targets) Check(!t.empty());
  }
  q.Keep("a/b.md", false, 0, 1);
  q.HasPhrases("name", body);
  return 0;
}
