/*
 * Turns a line diff into marked text: ShowDiff compares both texts as code points, skips the equal
 * runs, and has AppendRun put the mark before each line of the others.
 */
#include "cli/show_diff.h"

#include "textdiff/diff.h"

namespace tavry::cli {
namespace {

// The run's lines, its one closing line feed dropped, each behind `mark`.
void AppendRun(std::string& out, std::string_view mark, std::string_view run) {
  // Otherwise the end of the last line would count as one more, empty line. Only one is dropped,
  // so "a\n\n" still gives two marked lines, the second blank.
  if (run.ends_with('\n')) run.remove_suffix(1);
  for (;;) {
    size_t nl = run.find('\n');
    out += mark;
    out += run.substr(0, nl);
    out += '\n';
    if (nl == std::string_view::npos) return;
    run.remove_prefix(nl + 1);
  }
}

}  // namespace

std::string ShowDiff(std::string_view before, std::string_view after) {
  textdiff::Diffs diffs =
      textdiff::DiffLines(textdiff::ToCodePoints(before), textdiff::ToCodePoints(after));
  std::string out;
  for (const textdiff::Diff& d : diffs) {
    if (d.op == textdiff::Op::kEqual) continue;
    AppendRun(out, d.op == textdiff::Op::kDelete ? "  - " : "  + ", textdiff::ToUTF8(d.text));
  }
  while (out.ends_with('\n')) out.pop_back();
  // Empty when nothing was added or removed.
  return out;
}

}  // namespace tavry::cli
