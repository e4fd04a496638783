#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/trim_space.h"
#include "frontmatter/block.h"
#include "frontmatter/value.h"
#include "notetemplate/notetemplate.h"

namespace tavry::notetemplate {
namespace {

using frontmatter::Entry;
using frontmatter::Kind;
using frontmatter::Value;

bool HoldsBraces(std::string_view s) { return s.find("{{") != std::string_view::npos; }

bool ValueHasToken(const Value& v) {
  return HoldsBraces(v.text) || std::any_of(v.items.begin(), v.items.end(), ValueHasToken);
}

// Whether the entry's value was written without quotes.
bool PlainSpelled(std::string_view raw) {
  const size_t colon = raw.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view value = base::TrimSpace(raw.substr(colon + 1));
  return !value.empty() && value[0] != '"' && value[0] != '\'';
}

Value FillValue(const Value& v, bool plain, const Context& context) {
  if (v.kind == Kind::kList) {
    Value list{Kind::kList, "", {}};
    for (const Value& item : v.items) {
      list.items.push_back(FillValue(item, plain || item.kind != Kind::kText, context));
    }
    return list;
  }
  if (!HoldsBraces(v.text)) return v;
  std::string text = Expand(v.text, context).text;
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (!plain && v.kind == Kind::kText) return Value{Kind::kText, std::move(text), {}};
  if (v.kind == Kind::kLink) return Value{Kind::kLink, std::move(text), {}};
  return frontmatter::Scalar(text);
}

// An entry kept only as its lines: the lines are expanded and read again. When they no longer
// read as one entry of the same key, a filled-in value has added lines or keys of its own (a title
// holding a line break and "id: ..."), and the entry stays as the template wrote it.
Entry FillRaw(const Entry& entry, const Context& context) {
  const std::optional<frontmatter::Block> parsed =
      frontmatter::ParseInner(Expand(entry.raw, context).text);
  if (!parsed) return entry;
  std::vector<Entry> entries = parsed->Entries();
  if (entries.size() != 1 || entries[0].key != entry.key) return entry;
  return std::move(entries[0]);
}

}  // namespace

frontmatter::Block Props(const frontmatter::Block& block, std::string_view title,
                         const Context& context) {
  Context filled = context;
  filled.title = std::string(title);
  std::vector<Entry> out;
  for (Entry& entry : block.Entries()) {
    if (entry.key == "id") continue;
    if (!HoldsBraces(entry.raw) && !ValueHasToken(entry.value)) {
      out.push_back(std::move(entry));
    } else if (entry.key.empty() || entry.opaque) {
      out.push_back(FillRaw(entry, filled));
    } else {
      entry.value = FillValue(entry.value, PlainSpelled(entry.raw), filled);
      entry.raw.clear();
      out.push_back(std::move(entry));
    }
  }
  return block.WithEntries(std::move(out));
}

}  // namespace tavry::notetemplate
