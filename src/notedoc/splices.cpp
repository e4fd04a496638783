#include "notedoc/splices.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"
#include "textdiff/diff.h"

namespace tavry::notedoc {

using textdiff::Diffs;
using textdiff::Op;

namespace {

// Edits beyond which the code-point diff gives up and the texts are diffed by lines first. A
// search over this many edits takes a few milliseconds; typing, pasting and most edits of a
// session stay well below it, while a note reworked on disk or by an agent goes far past it.
constexpr size_t kCodePointEdits = 1024;

// The diff both splices and rebasing use, within the standard time budget: the semantically
// cleaned code-point diff, or for texts too different for it, a diff of lines refined within
// the changed ones. Searching a large rewrite code point by code point would spend the whole
// budget and answer with the whole text replaced.
Diffs CleanDiff(std::string_view a, std::string_view b) {
  std::u32string old_text = textdiff::ToCodePoints(a), new_text = textdiff::ToCodePoints(b);
  textdiff::DiffOptions options{.check_lines = false, .max_edits = kCodePointEdits};
  textdiff::LimitedDiffs diffs = textdiff::DiffMainLimited(old_text, new_text, options);
  if (diffs.limited) return textdiff::DiffLinesThenCodePoints(old_text, new_text, options);
  textdiff::DiffCleanupSemantic(diffs.diffs);
  return std::move(diffs.diffs);
}

}  // namespace

namespace internal {

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

Window DiffWindow(std::string_view old_text, std::string_view new_text) {
  size_t limit = std::min(old_text.size(), new_text.size());
  size_t prefix = 0;
  while (prefix < limit && old_text[prefix] == new_text[prefix]) prefix++;
  size_t suffix = 0;
  while (suffix < limit - prefix &&
         old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    suffix++;
  }
  // Context worth four times the changed bytes (a code point is at most four) and then some keeps
  // every kept equality longer than any edit beside it, and leaves room for an edit to slide.
  size_t changed = std::max(old_text.size(), new_text.size()) - prefix - suffix;
  size_t margin = 1024 + 4 * changed;
  prefix = prefix > margin ? prefix - margin : 0;
  suffix = suffix > margin ? suffix - margin : 0;
  // Cut only before a byte that starts a code point (or stands alone as an invalid one), so the
  // pieces decode as the whole does.
  auto splits = [](std::string_view t, size_t at) {
    return at < t.size() && IsContinuation(t[at]);
  };
  while (prefix > 0 && (splits(old_text, prefix) || splits(new_text, prefix))) prefix--;
  while (suffix > 0 && IsContinuation(old_text[old_text.size() - suffix])) suffix--;
  return Window{base::RuneCount(old_text.substr(0, prefix)),
                old_text.substr(prefix, old_text.size() - prefix - suffix),
                new_text.substr(prefix, new_text.size() - prefix - suffix)};
}

std::vector<Splice> WindowSplices(const Window& w) {
  std::vector<Splice> out;
  if (w.old_text == w.new_text) return out;
  uint64_t p = 0;
  for (const textdiff::Diff& d : CleanDiff(w.old_text, w.new_text)) {
    switch (d.op) {
      case Op::kEqual:
        p += d.text.size();
        break;
      case Op::kDelete:
        out.push_back(Splice{p, d.text.size(), ""});
        break;
      case Op::kInsert:
        out.push_back(Splice{p, 0, textdiff::ToUTF8(d.text)});
        p += d.text.size();
        break;
    }
  }
  return out;
}

}  // namespace internal

std::vector<Splice> ComputeSplices(std::string_view old_text, std::string_view new_text) {
  internal::Window w = internal::DiffWindow(old_text, new_text);
  std::vector<Splice> out = internal::WindowSplices(w);
  for (Splice& s : out) s.pos += w.skipped;
  return out;
}

namespace {

// The lines of `text`, each with its line feed (the last one may have none).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t take = end == std::string_view::npos ? text.size() : end + 1;
    out.push_back(text.substr(0, take));
    text.remove_prefix(take);
  }
  return out;
}

// The text lines [from, from + n) of `lines` stand for: they lie one after another in one text.
std::string_view Joined(const std::vector<std::string_view>& lines, size_t from, size_t n) {
  if (n == 0) return {};
  const char* begin = lines[from].data();
  const std::string_view& last = lines[from + n - 1];
  return {begin, static_cast<size_t>(last.data() + last.size() - begin)};
}

// Each distinct line as one symbol, so that a diff of the symbols is a diff of whole lines.
class LineSymbols {
 public:
  std::u32string Of(const std::vector<std::string_view>& lines, size_t from, size_t to) {
    std::u32string out;
    out.reserve(to - from);
    for (size_t i = from; i < to; i++) {
      out.push_back(
          codes_.try_emplace(lines[i], static_cast<char32_t>(codes_.size())).first->second);
    }
    return out;
  }

 private:
  absl::flat_hash_map<std::string_view, char32_t> codes_;
};

// The splices of one run of changed lines, moved to `at`; the whole run replaced when the
// code-point splices would not make it.
void AppendRun(std::string_view before, std::string_view after, uint64_t at,
               std::vector<Splice>& out) {
  std::vector<Splice> run = ComputeSplices(before, after);
  if (ApplySplices(before, run) != after) {
    run.clear();
    if (!before.empty()) run.push_back(Splice{0, base::RuneCount(before), ""});
    if (!after.empty()) run.push_back(Splice{0, 0, std::string(after)});
  }
  for (Splice& s : run) {
    s.pos += at;
    out.push_back(std::move(s));
  }
}

}  // namespace

std::vector<Splice> ComputeLineSplices(std::string_view old_text, std::string_view new_text) {
  std::vector<Splice> out;
  if (old_text == new_text) return out;
  const std::vector<std::string_view> a = Lines(old_text), b = Lines(new_text);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) head++;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    tail++;
  }
  LineSymbols symbols;
  const std::u32string sa = symbols.Of(a, head, a.size() - tail);
  const std::u32string sb = symbols.Of(b, head, b.size() - tail);
  const textdiff::Diffs diffs = textdiff::DiffMain(sa, sb, {.check_lines = false});
  uint64_t at = base::RuneCount(Joined(a, 0, head));  // code points before the next line
  size_t ia = head, ib = head;
  for (size_t i = 0; i < diffs.size();) {
    if (diffs[i].op == Op::kEqual) {
      const size_t n = diffs[i].text.size();
      at += base::RuneCount(Joined(a, ia, n));
      ia += n;
      ib += n;
      i++;
      continue;
    }
    size_t gone = 0, come = 0;
    for (; i < diffs.size() && diffs[i].op != Op::kEqual; i++) {
      (diffs[i].op == Op::kDelete ? gone : come) += diffs[i].text.size();
    }
    const std::string_view after = Joined(b, ib, come);
    AppendRun(Joined(a, ia, gone), after, at, out);
    at += base::RuneCount(after);
    ia += gone;
    ib += come;
  }
  return out;
}

std::string ApplySplices(std::string_view text, const std::vector<Splice>& splices) {
  // The current text is `done` followed by `rest` from `from` on. Splices of a diff move forward,
  // so each one usually only copies from `rest`; one that reaches back into `done` pushes the
  // tail of `done` back in front of `rest` first.
  std::u32string rest = textdiff::ToCodePoints(text);
  std::u32string done;
  size_t from = 0;
  for (const Splice& s : splices) {
    size_t length = done.size() + (rest.size() - from);
    if (s.pos > length || s.del > length - s.pos) return "";
    if (s.pos < done.size()) {
      rest = done.substr(s.pos) + rest.substr(from);
      done.resize(s.pos);
      from = 0;
    }
    size_t take = s.pos - done.size();
    done.append(rest, from, take);
    from += take + s.del;
    done += textdiff::ToCodePoints(s.ins);
  }
  done.append(rest, from, std::u32string::npos);
  return textdiff::ToUTF8(done);
}

namespace internal {

namespace {

constexpr size_t kContext = 32;

// Every start of `needle` in `text`, overlapping ones included.
std::vector<size_t> Occurrences(std::string_view text, std::string_view needle) {
  std::vector<size_t> out;
  for (size_t q = 0; q <= text.size(); q++) {
    q = text.find(needle, q);
    if (q == std::string_view::npos) break;
    out.push_back(q);
  }
  return out;
}

}  // namespace

bool AlreadyReads(std::string_view text, std::string_view before, std::string_view after) {
  std::vector<size_t> afters = Occurrences(text, after);
  if (afters.empty()) return false;
  if (before.empty()) return true;
  for (size_t b : Occurrences(text, before)) {
    bool inside = std::any_of(afters.begin(), afters.end(), [&](size_t a) {
      return b >= a && b + before.size() <= a + after.size();
    });
    if (!inside) return false;
  }
  return true;
}

int64_t Nearest(std::string_view text, std::string_view needle, int64_t wanted) {
  if (needle.empty()) return std::clamp<int64_t>(wanted, 0, static_cast<int64_t>(text.size()));
  int64_t best = -1;
  for (size_t q : Occurrences(text, needle)) {
    int64_t at = static_cast<int64_t>(q);
    if (best < 0 || std::llabs(at - wanted) < std::llabs(best - wanted)) best = at;
  }
  return best;
}

std::vector<Hunk> HunksOf(const Diffs& diffs) {
  std::vector<Hunk> out;
  std::optional<Hunk> open;
  size_t a = 0;
  for (size_t i = 0; i < diffs.size(); i++) {
    const textdiff::Diff& d = diffs[i];
    std::string text = textdiff::ToUTF8(d.text);
    if (d.op == Op::kEqual) {
      if (open) {
        if (i + 1 < diffs.size() && d.text.size() <= 2 * kContext) {
          open->before += text;
          open->after += text;
        } else {
          std::string lead = textdiff::ToUTF8(d.text.substr(0, kContext));
          open->before += lead;
          open->after += lead;
          out.push_back(std::move(*open));
          open.reset();
        }
      }
      a += text.size();
      continue;
    }
    if (!open) {
      std::string context;
      if (i > 0 && diffs[i - 1].op == Op::kEqual) {
        const std::u32string& prev = diffs[i - 1].text;
        context = textdiff::ToUTF8(
            std::u32string_view(prev).substr(prev.size() - std::min(prev.size(), kContext)));
      }
      open = Hunk{context, context, a - context.size()};
    }
    if (d.op == Op::kDelete) {
      open->before += text;
      a += text.size();
    } else {
      open->after += text;
    }
  }
  if (open) out.push_back(std::move(*open));
  return out;
}

}  // namespace internal

RebaseResult Rebase(std::string_view base, std::string_view changed, std::string_view other) {
  RebaseResult result{std::string(other), 0};
  if (base == changed) return result;
  int64_t shift = 0;
  for (const internal::Hunk& h : internal::HunksOf(CleanDiff(base, changed))) {
    if (h.before == h.after) continue;
    if (internal::AlreadyReads(result.text, h.before, h.after)) continue;
    int64_t p = internal::Nearest(result.text, h.before, static_cast<int64_t>(h.at) + shift);
    if (p < 0) {
      result.missed++;
      continue;
    }
    result.text.replace(static_cast<size_t>(p), h.before.size(), h.after);
    shift += static_cast<int64_t>(h.after.size()) - static_cast<int64_t>(h.before.size());
  }
  return result;
}

}  // namespace tavry::notedoc
