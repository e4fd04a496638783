// Arbitrary view texts through the view reader, and the whole run on a small in-memory vault.
//
// Checks: the directives stay in their ranges (a known shape, a limit of 1 to 200, valid board
// columns); no token of the remaining query is a directive;
// a run answers at most the limit, pages and groups add up, and its JSON reads back with as
// many rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "vaultsearch/query.h"
#include "views/run.h"
#include "views/vault_test_util.h"
#include "views/view_spec.h"

namespace {

using namespace tavry::views;

void Check(bool ok) {
  if (!ok) std::abort();
}

testing::FakeVault& Vault() {
  static testing::FakeVault* v = [] {
    auto* vault = new testing::FakeVault;
    vault->now = {1710504000000, 3600};
    for (int i = 0; i < 40; ++i) {
      const std::string rel = (i % 2 ? "Work/" : "") + std::to_string(i) + ".md";
      vault->notes.push_back({rel, "", int64_t(i % 7)});
      tavry::tasks::Task t;
      t.due = i % 3 ? "2024-03-1" + std::to_string(i % 10) : "";
      t.status = i % 4 ? "doing" : "";
      t.checked = i % 5 == 0;
      vault->lists[rel] = {t, t};
      vault->props[rel] = tavry::frontmatter::ParseInner("price: " + std::to_string(i)).value();
    }
    return vault;
  }();
  return *v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedView v = ParseView(text);
  Check(v.spec.limit >= 1 && v.spec.limit <= kMaxLimit);
  for (const char* shape : {"list", "table", "board", "calendar", "graph", ""}) {
    if (*shape == '\0') std::abort();
    if (v.spec.shape == shape) break;
  }
  for (const std::string& c : v.spec.columns) Check(!c.empty() && c.size() <= 32);
  // No token left in the query is a directive, and the query is its tokens joined by blanks.
  std::string joined;
  for (std::string_view raw : RawTokens(v.query)) {
    const auto tokens = tavry::vaultsearch::ScanTokens(raw);
    const auto kv = tokens.size() == 1 ? tavry::vaultsearch::Split(tokens[0]) : std::nullopt;
    for (const char* d : {"sort", "group", "as", "limit", "columns"}) Check(!kv || kv->key != d);
    if (!joined.empty()) joined += ' ';
    joined += raw;
  }
  Check(joined == v.query);

  auto [r, err] = RunView(Vault(), text, int(size % 4) - 1);
  Check(!err);
  Check(r.total <= v.spec.limit && r.rows.size() <= size_t(r.total));
  int grouped = 0;
  for (const ViewGroup& g : r.groups) grouped += g.count;
  Check(r.groups.empty() || grouped == r.total);
  const auto json = ResultJSON(r);
  Check(json.ok());
  const auto read = nlohmann::json::parse(*json, nullptr, false);
  Check(!read.is_discarded() && read["rows"].size() == r.rows.size());
  return 0;
}
