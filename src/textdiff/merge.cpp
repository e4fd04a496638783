// DiffCleanupMerge: the normal form every script is brought to.
#include "textdiff/diff.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace {

// Appends `more` to `to`, by a move when `to` is still empty.
void Gather(std::u32string& to, std::u32string&& more) {
  if (to.empty()) {
    to = std::move(more);
  } else {
    to += more;
  }
}

// Pools each run of edits between equalities into one deletion and one insertion and moves
// their common prefix and suffix into the equalities around them.
void MergeRuns(Diffs& diffs) {
  Diffs out;
  out.reserve(diffs.size() + 1);
  // What still goes before and after the text of out.back(). An equality often gains a few code
  // points at either end, and may be long: it is joined once, when the next operation comes,
  // rather than copied at each gain.
  std::u32string before, after;
  auto close = [&] {
    if (before.empty() && after.empty()) return;
    std::u32string& body = out.back().text;
    std::u32string joined;
    joined.reserve(before.size() + body.size() + after.size());
    joined.append(before).append(body).append(after);
    body = std::move(joined);
    before.clear();
    after.clear();
  };
  auto push = [&](Diff&& d) {
    close();
    out.push_back(std::move(d));
  };
  std::u32string deleted, inserted;
  size_t edits = 0;
  Op last_edit = Op::kEqual;
  // One empty equality past the end closes the last run.
  for (size_t i = 0; i <= diffs.size(); i++) {
    Diff d = i < diffs.size() ? std::move(diffs[i]) : Diff{Op::kEqual, {}};
    if (d.op != Op::kEqual) {
      Gather(d.op == Op::kDelete ? deleted : inserted, std::move(d.text));
      last_edit = d.op;
      edits++;
      continue;
    }
    if (edits > 1) {
      std::u32string lead;  // the common suffix, which goes before d
      if (!deleted.empty() && !inserted.empty()) {
        if (size_t n = internal::CommonPrefix(inserted, deleted); n > 0) {
          // Edits only ever follow an equality or the start, so the last kept operation, if
          // any, is an equality.
          if (out.empty()) out.push_back({Op::kEqual, {}});
          after.append(inserted, 0, n);
          inserted.erase(0, n);
          deleted.erase(0, n);
        }
        if (size_t n = internal::CommonSuffix(inserted, deleted); n > 0) {
          lead.assign(inserted, inserted.size() - n, n);
          inserted.resize(inserted.size() - n);
          deleted.resize(deleted.size() - n);
        }
      }
      if (!deleted.empty()) push({Op::kDelete, std::move(deleted)});
      if (!inserted.empty()) push({Op::kInsert, std::move(inserted)});
      push(std::move(d));
      before = std::move(lead);
    } else if (edits == 1) {
      // A lone edit stays as it came, even when empty.
      push({last_edit, std::move(last_edit == Op::kDelete ? deleted : inserted)});
      push(std::move(d));
    } else if (!out.empty() && out.back().op == Op::kEqual) {
      Gather(after, std::move(d.text));
    } else {
      push(std::move(d));
    }
    edits = 0;
    deleted.clear();
    inserted.clear();
  }
  close();
  if (!out.empty() && out.back().text.empty()) out.pop_back();
  diffs = std::move(out);
}

// A single edit between two equalities that it ends (or starts) with slides over the first (or
// second) one, which then merges into the other: A<ins>BA</ins>C becomes <ins>AB</ins>AC. Done
// in place in one pass: diffs[0, w) is what has been kept, diffs[r, end) is still to come.
bool SlideSingleEdits(Diffs& diffs) {
  const size_t n = diffs.size();
  if (n < 3) return false;
  bool changed = false;
  size_t w = 2, r = 2;
  auto keep = [&](size_t count) {
    for (; count > 0 && r < n; count--, w++, r++) {
      if (w != r) diffs[w] = std::move(diffs[r]);
    }
  };
  while (r < n) {
    Diff& prev = diffs[w - 2];
    Diff& edit = diffs[w - 1];
    Diff& next = diffs[r];
    if (prev.op == Op::kEqual && next.op == Op::kEqual) {
      if (edit.text.ends_with(prev.text)) {
        if (!prev.text.empty()) {
          edit.text = prev.text + edit.text.substr(0, edit.text.size() - prev.text.size());
          next.text.insert(0, prev.text);
        }
        diffs[w - 2] = std::move(edit);
        w--;
        changed = true;
        keep(2);
        continue;
      }
      if (edit.text.starts_with(next.text)) {
        prev.text += next.text;
        edit.text = edit.text.substr(next.text.size()) + next.text;
        r++;
        changed = true;
      }
    }
    keep(1);
  }
  diffs.resize(w);
  return changed;
}

}  // namespace

void DiffCleanupMerge(Diffs& diffs) {
  // A slide can line up further merges and slides; repeat until it settles. Each slide removes
  // an operation, so this ends.
  do {
    MergeRuns(diffs);
  } while (SlideSingleEdits(diffs));
}

}  // namespace tavry::textdiff
