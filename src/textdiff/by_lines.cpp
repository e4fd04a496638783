// A diff of lines refined within each run of replaced lines, for texts a code-point diff finds
// too different to finish.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "textdiff/diff.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace {

// The refined script of one run of deleted and inserted lines.
void AppendRun(Diffs& out, std::u32string& deleted, std::u32string& inserted,
               const DiffOptions& options) {
  if (deleted.empty() || inserted.empty()) {
    if (!deleted.empty()) out.push_back({Op::kDelete, std::move(deleted)});
    if (!inserted.empty()) out.push_back({Op::kInsert, std::move(inserted)});
  } else {
    // Lines edited in place keep most of their text. Lines that need more edits than a quarter
    // of their code points keep less than three quarters: new text rather than an edit, which
    // the clean-up would mostly turn into a replacement anyway, after a search that grows with
    // the square of the edits.
    size_t limit = std::max<size_t>(1, (deleted.size() + inserted.size()) / 4);
    if (options.max_edits > 0) limit = std::min(limit, options.max_edits);
    Diffs run = DiffMain(deleted, inserted,
                         {.check_lines = false, .deadline = options.deadline, .max_edits = limit});
    DiffCleanupSemantic(run);
    out.insert(out.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }
  deleted.clear();
  inserted.clear();
}

// The diff of two texts of line codes. A line that only one text holds cannot be kept, so the
// search runs over the lines both hold, and the others are put back as deleted or inserted
// around the lines it kept: the same number of kept lines, found in time that grows with the
// shared lines only. A rewrite is mostly lines of its own.
Diffs LineDiff(const internal::LineCodes& codes, const Deadline& deadline) {
  std::vector<uint8_t> in1(codes.lines.size()), in2(codes.lines.size());
  for (char32_t c : codes.chars1) in1[c] = 1;
  for (char32_t c : codes.chars2) in2[c] = 1;
  std::u32string shared1, shared2;
  std::vector<size_t> at1, at2;  // where each shared line stands in its text
  for (size_t i = 0; i < codes.chars1.size(); i++) {
    if (in2[codes.chars1[i]]) {
      shared1 += codes.chars1[i];
      at1.push_back(i);
    }
  }
  for (size_t i = 0; i < codes.chars2.size(); i++) {
    if (in1[codes.chars2[i]]) {
      shared2 += codes.chars2[i];
      at2.push_back(i);
    }
  }
  Diffs out;
  size_t done1 = 0, done2 = 0;  // lines of each text written out so far
  auto edit_until = [&](size_t to1, size_t to2) {
    out.push_back({Op::kDelete, codes.chars1.substr(done1, to1 - done1)});
    out.push_back({Op::kInsert, codes.chars2.substr(done2, to2 - done2)});
    done1 = to1;
    done2 = to2;
  };
  size_t k1 = 0, k2 = 0;  // shared lines of each text looked at so far
  for (const Diff& d : DiffMain(shared1, shared2, {.check_lines = false, .deadline = deadline})) {
    if (d.op != Op::kEqual) {
      (d.op == Op::kDelete ? k1 : k2) += d.text.size();
      continue;
    }
    for (size_t j = 0; j < d.text.size(); j++, k1++, k2++) {
      edit_until(at1[k1], at2[k2]);
      out.push_back({Op::kEqual, codes.chars1.substr(at1[k1], 1)});
      done1++;
      done2++;
    }
  }
  edit_until(codes.chars1.size(), codes.chars2.size());
  DiffCleanupMerge(out);
  return out;
}

}  // namespace

Diffs DiffLinesThenCodePoints(std::u32string_view text1, std::u32string_view text2,
                              const DiffOptions& options) {
  internal::LineCodes codes = internal::DiffLinesToChars(text1, text2, options.deadline);
  Diffs lines = LineDiff(codes, options.deadline);
  internal::DiffCharsToLines(lines, codes.lines);
  Diffs out;
  std::u32string deleted, inserted;
  for (Diff& d : lines) {
    switch (d.op) {
      case Op::kDelete:
        deleted += d.text;
        break;
      case Op::kInsert:
        inserted += d.text;
        break;
      case Op::kEqual:
        AppendRun(out, deleted, inserted, options);
        out.push_back(std::move(d));
        break;
    }
  }
  AppendRun(out, deleted, inserted, options);
  DiffCleanupMerge(out);
  return out;
}

}  // namespace tavry::textdiff
