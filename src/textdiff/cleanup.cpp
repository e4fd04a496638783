// The clean-ups that trade a minimal script for one that is easier to read (semantic) or cheaper
// to apply (efficiency).
#include <algorithm>
#include <utility>

#include "textdiff/diff.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace {

using Index = std::vector<size_t>;

// Turns the equality at diffs[at] into a deletion followed by an insertion of its text.
void SplitEquality(Diffs& diffs, size_t at) {
  diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(at), {Op::kDelete, diffs[at].text});
  diffs[at + 1].op = Op::kInsert;
}

// Removes equalities no longer than the edits on both sides of them.
bool EliminateSwampedEqualities(Diffs& diffs) {
  bool changed = false;
  Index equalities;          // candidates, in order
  size_t last_equality = 0;  // length of the last candidate, 0 when there is none
  size_t inserted_before = 0, deleted_before = 0, inserted_after = 0, deleted_after = 0;
  for (size_t p = 0; p < diffs.size(); p++) {
    if (diffs[p].op == Op::kEqual) {
      equalities.push_back(p);
      inserted_before = std::exchange(inserted_after, 0);
      deleted_before = std::exchange(deleted_after, 0);
      last_equality = diffs[p].text.size();
      continue;
    }
    (diffs[p].op == Op::kInsert ? inserted_after : deleted_after) += diffs[p].text.size();
    if (last_equality == 0 || last_equality > std::max(inserted_before, deleted_before) ||
        last_equality > std::max(inserted_after, deleted_after)) {
      continue;
    }
    SplitEquality(diffs, equalities.back());
    equalities.pop_back();
    // The equality before it may now be swamped too: go back and look at it again.
    if (!equalities.empty()) equalities.pop_back();
    p = equalities.empty() ? static_cast<size_t>(-1) : equalities.back();
    inserted_before = deleted_before = inserted_after = deleted_after = 0;
    last_equality = 0;
    changed = true;
  }
  return changed;
}

// A deletion and an insertion that overlap by at least half of either keep the overlap as an
// equality: <del>abcxxx</del><ins>xxxdef</ins> becomes <del>abc</del>xxx<ins>def</ins>.
void ExtractOverlaps(Diffs& diffs) {
  for (size_t p = 1; p < diffs.size(); p++) {
    if (diffs[p - 1].op != Op::kDelete || diffs[p].op != Op::kInsert) continue;
    std::u32string& deletion = diffs[p - 1].text;
    std::u32string& insertion = diffs[p].text;
    const size_t overlap1 = internal::CommonOverlap(deletion, insertion);
    const size_t overlap2 = internal::CommonOverlap(insertion, deletion);
    auto big = [&](size_t overlap) {
      return overlap * 2 >= deletion.size() || overlap * 2 >= insertion.size();
    };
    if (overlap1 >= overlap2) {
      if (big(overlap1)) {
        Diff equal{Op::kEqual, insertion.substr(0, overlap1)};
        deletion.resize(deletion.size() - overlap1);
        insertion.erase(0, overlap1);
        diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(p), std::move(equal));
        p++;
      }
    } else if (big(overlap2)) {
      // The insertion ends where the deletion starts: swap them around the overlap.
      Diff equal{Op::kEqual, deletion.substr(0, overlap2)};
      std::u32string inserted = insertion.substr(0, insertion.size() - overlap2);
      std::u32string deleted = deletion.substr(overlap2);
      diffs[p - 1] = {Op::kInsert, std::move(inserted)};
      diffs[p] = {Op::kDelete, std::move(deleted)};
      diffs.insert(diffs.begin() + static_cast<ptrdiff_t>(p), std::move(equal));
      p++;
    }
    p++;
  }
}

}  // namespace

void DiffCleanupSemantic(Diffs& diffs) {
  if (EliminateSwampedEqualities(diffs)) DiffCleanupMerge(diffs);
  internal::DiffCleanupSemanticLossless(diffs);
  ExtractOverlaps(diffs);
}

void DiffCleanupEfficiency(Diffs& diffs) {
  bool changed = false;
  Index equalities;
  size_t last_equality = 0;  // length of the last candidate, 0 when there is none
  // Whether there is an insertion or deletion before the last candidate equality, and after it.
  bool ins_before = false, del_before = false, ins_after = false, del_after = false;
  for (size_t p = 0; p < diffs.size(); p++) {
    if (diffs[p].op == Op::kEqual) {
      if (diffs[p].text.size() < kDiffEditCost && (ins_after || del_after)) {
        equalities.push_back(p);
        ins_before = ins_after;
        del_before = del_after;
        last_equality = diffs[p].text.size();
      } else {
        equalities.clear();
        last_equality = 0;
      }
      ins_after = del_after = false;
      continue;
    }
    (diffs[p].op == Op::kDelete ? del_after : ins_after) = true;
    // Splitting pays when the equality has edits of both kinds on both sides, or is shorter than
    // half an edit and has three of the four.
    const int sides = ins_before + del_before + ins_after + del_after;
    if (last_equality == 0 || !(sides == 4 || (last_equality * 2 < kDiffEditCost && sides == 3))) {
      continue;
    }
    SplitEquality(diffs, equalities.back());
    equalities.pop_back();
    last_equality = 0;
    changed = true;
    if (ins_before && del_before) {
      // Nothing before the split can have changed: carry on from here.
      ins_after = del_after = true;
      equalities.clear();
    } else {
      if (!equalities.empty()) equalities.pop_back();
      p = equalities.empty() ? static_cast<size_t>(-1) : equalities.back();
      ins_after = del_after = false;
    }
  }
  if (changed) DiffCleanupMerge(diffs);
}

}  // namespace tavry::textdiff
