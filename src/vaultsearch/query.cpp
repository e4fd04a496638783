/*
 * Turns query text into a ParsedQuery in one pass: the text is cut to the byte limit, scanned into
 * tokens, and each token is tried as an operator, then as a property filter, and last as search
 * words. That order settles ambiguous tokens, so `due::x` goes to the due operator and not to a
 * property. ApplyFilter writes operator values into the record: list fields grow with repeated
 * operators, while kind, updated, due and planned keep the last value that could be read. The
 * functions share nothing but constant tables.
 */
#include "vaultsearch/query.h"

#include <algorithm>
#include <array>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "textindex/fold.h"
#include "vaultsearch/internal/text.h"

namespace tavry::vaultsearch {
namespace {

using base::Fields;

// ParseQuery hands a token to ApplyFilter only if its key is listed here, so a new operator needs
// an entry here as well as a branch there or a name in GraphOperator. A key listed without either
// would be swallowed without effect.
constexpr std::array<std::string_view, 22> kQueryOperators = {
    "in",       "is",    "updated", "mentions", "comments", "task",   "due",     "do",
    "by",       "durch", "links",   "from",     "near",     "near2",  "between", "related",
    "verlinkt", "von",   "nahe",    "nahe2",    "zwischen", "ähnlich"};

// Graph operator keys, English and German, to their canonical name.
std::optional<std::string_view> GraphOperator(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"links", "links"},      {"verlinkt", "links"},  {"from", "from"},
      {"von", "from"},         {"near", "near"},       {"nahe", "near"},
      {"near2", "near2"},      {"nahe2", "near2"},     {"between", "between"},
      {"zwischen", "between"}, {"related", "related"}, {"ähnlich", "related"}};
  for (const auto& [k, name] : kNames) {
    if (k == key) return name;
  }
  return std::nullopt;
}

// The trimmed, lower-cased value of task: or comments: in canonical form, or nullopt.
std::optional<std::string> Canonical(std::string_view value, bool comments) {
  // An empty value counts as "any", so a bare `task:` is a real filter. The word "erledigt"
  // depends on the operator: "resolved" for comments, "done" for tasks.
  std::string v = internal::Lower(base::TrimSpace(value));
  if (v.empty() || v == "all" || v == "any" || v == "yes" || v == "alle") return "any";
  if (v == "open" || v == "offen") return "open";
  if (comments) {
    if (v == "me" || v == "mine" || v == "ich") return "me";
    if (v == "resolved" || v == "erledigt") return "resolved";
  } else if (v == "done" || v == "erledigt") {
    return "done";
  }
  return std::nullopt;
}

// 0xBF and 0xA1 are the code points of the inverted question and exclamation marks. They take two
// bytes in UTF-8, which is why TrimPunct decodes and steps by the decoded width.
bool IsEdgePunct(char32_t r) {
  return r == '?' || r == '!' || r == '.' || r == ',' || r == ';' || r == ':' || r == 0xBF ||
         r == 0xA1 || r == '"' || r == '\'' || r == '(' || r == ')';
}

std::string_view TrimPunct(std::string_view s) {
  while (!s.empty()) {
    base::DecodedRune d = base::DecodeRune(s, 0);
    if (!IsEdgePunct(d.rune)) break;
    s.remove_prefix(d.width);
  }
  while (!s.empty()) {
    base::DecodedRune d = base::DecodeLastRune(s, s.size());
    if (!IsEdgePunct(d.rune)) break;
    s.remove_suffix(d.width);
  }
  return s;
}

// `text` cut to at most kMaxQueryBytes, at a code point boundary.
std::string_view Bounded(std::string_view text) {
  if (text.size() <= kMaxQueryBytes) return text;
  // text[cut] is the first byte to be dropped. If it is a continuation byte, the cut would split a
  // character, so it moves back: with a two-byte character at bytes 4095 and 4096 the result has
  // 4095 bytes.
  size_t cut = kMaxQueryBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

bool IsQueryOperator(std::string_view key) {
  return std::find(kQueryOperators.begin(), kQueryOperators.end(), key) != kQueryOperators.end();
}

std::vector<Token> ScanTokens(std::string_view text) {
  std::vector<Token> out;
  Token cur;
  char32_t prev = 0;
  int depth = 0;
  bool in_quote = false;
  for (size_t i = 0; i < text.size();) {
    base::DecodedRune d = base::DecodeRune(text, i);
    char32_t c = d.rune;
    if (c == '[' && prev == '[') ++depth;
    // Without the depth test a stray "]]" would make the depth negative, and blanks would no
    // longer end tokens.
    if (c == ']' && prev == ']' && depth > 0) --depth;
    if ((c == ' ' || c == '\t') && !in_quote && depth == 0) {
      // A token of nothing but quotes has no text and is dropped, so `"" a` gives just "a". The
      // reset that follows also clears the flags such a token has set.
      if (!cur.text.empty()) out.push_back(std::move(cur));
      cur = Token{};
    } else if (c == '"') {
      in_quote = !in_quote;
      cur.quoted = true;
      // `"a b"` is opened but `in:"My Folder"` is not, since text stands before its quote. Split
      // relies on this to read the second as an operator and leave the first alone.
      if (in_quote && cur.text.empty()) cur.opened = true;
    } else {
      cur.text.append(text.substr(i, d.width));
    }
    prev = c;
    i += d.width;
  }
  if (!cur.text.empty()) out.push_back(std::move(cur));
  return out;
}

std::optional<KeyValue> Split(const Token& token) {
  if (token.opened) return std::nullopt;
  size_t colon = token.text.find(':');
  // The first colon splits, so later ones stay in the value.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  return KeyValue{internal::Lower(std::string_view(token.text).substr(0, colon)),
                  token.text.substr(colon + 1)};
}

ParsedQuery ParseQuery(std::string_view text) {
  ParsedQuery q;
  std::vector<Token> tokens = ScanTokens(Bounded(text));
  if (tokens.size() > kMaxQueryTokens) tokens.resize(kMaxQueryTokens);
  for (const Token& tok : tokens) {
    std::optional<KeyValue> kv = Split(tok);
    // A `do:` value that is no date span gives the token back as ordinary text: `do:later` is
    // searched for, while `due:later` is consumed and does nothing.
    if (kv && kv->key == "do" && !ParseDue(kv->value)) kv.reset();
    if (kv && IsQueryOperator(kv->key)) {
      q.ApplyFilter(kv->key, kv->value);
      continue;
    }
    if (std::optional<PropFilter> pf = ParsePropToken(tok.text, tok.opened)) {
      q.props.push_back(std::move(*pf));
      continue;
    }
    std::string folded = textindex::Fold(tok.text);
    if (tok.quoted) {
      q.exact = true;
      // A phrase keeps its punctuation and inner blanks, and its words still go into terms below.
      // A quoted single word sets exact but makes no phrase.
      if (tok.text.find_first_of(" \t") != std::string::npos) q.phrases.push_back(folded);
    }
    for (std::string_view piece : Fields(folded)) {
      piece = TrimPunct(piece);
      if (!piece.empty()) q.terms.emplace_back(piece);
    }
    for (std::string_view w : Fields(tok.text)) q.words.emplace_back(w);
  }
  return q;
}

void ParsedQuery::ApplyFilter(std::string_view key, std::string_view value) {
  if (key == "in") {
    if (value.empty()) return;
    std::string f = textindex::Fold(value);
    // `in:/a/` becomes "a" and `in:/` becomes "", the vault root. The earlier return keeps a bare
    // `in:` from being taken for the root.
    size_t a = f.find_first_not_of('/');
    size_t b = f.find_last_not_of('/');
    in.push_back(a == std::string::npos ? "" : f.substr(a, b - a + 1));
  } else if (key == "is") {
    std::string v = internal::Lower(value);
    if (v == "md" || v == "note" || v == "notes") {
      kind = KindFilter::kNotes;
    } else if (v == "svg" || v == "sketch" || v == "drawing" || v == "drawings" ||
               v == "whiteboard" || v == "whiteboards") {
      kind = KindFilter::kWhiteboards;
    } else if (v == "orphan" || v == "orphans" || v == "verwaist") {
      graph.push_back({"orphan", {}});
    }
  } else if (key == "updated") {
    // An unreadable value leaves an earlier filter standing: `updated:<2h updated:x` still means
    // two hours.
    if (auto u = ParseUpdated(value)) updated = u;
  } else if (key == "mentions") {
    std::string_view v = base::TrimSpace(value);
    if (v.starts_with("@")) v = base::TrimSpace(v.substr(1));
    if (!v.empty()) mentions.emplace_back(v);
  } else if (key == "comments" || key == "task") {
    if (auto c = Canonical(value, key == "comments"))
      (key == "task" ? tasks : comments).push_back(*c);
  } else if (key == "due" || key == "do") {
    std::optional<DueFilter> f = ParseDue(value);
    if (!f) return;
    if (key == "due") {
      due = f;
    } else {
      // ParseDue returns planned as false for both keys, so the do date is marked here.
      f->planned = true;
      planned = f;
    }
  } else if (key == "by" || key == "durch") {
    std::string_view v = base::TrimSpace(value);
    if (!v.empty()) by.emplace_back(v);
  } else if (std::optional<std::string_view> op = GraphOperator(key)) {
    std::vector<std::string> targets = LinkTargets(value);
    // "between" needs exactly two targets; with one or three the operator is ignored.
    if (targets.empty() || (*op == "between" && targets.size() != 2)) return;
    graph.push_back({std::string(*op), std::move(targets)});
  }
}

}  // namespace tavry::vaultsearch
