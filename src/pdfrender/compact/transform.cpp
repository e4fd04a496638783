/*
 * Turns the text of an SVG transform list into one matrix. ParseTransform cuts the list at its
 * parentheses, gives the text between them to Numbers and the name with the values to Item, and
 * folds the item's matrix into the running one. The first failure ends the parse and is returned
 * as the error.
 */
#include "pdfrender/compact/transform.h"

#include <fmt/format.h>

#include <string>

#include "base/floats.h"
#include "base/quote.h"
#include "base/trim_space.h"

namespace tavry::pdfrender::compact {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == ','; }

// The matrix of one item, from its name and arguments.
base::Result<geom::Matrix> Item(std::string_view name, const std::vector<double>& args) {
  const size_t n = args.size();
  if (name == "matrix" && n == 6)
    return geom::Matrix{args[0], args[1], args[2], args[3], args[4], args[5]};
  if (name == "translate" && (n == 1 || n == 2)) {
    return geom::Translate(args[0], n == 2 ? args[1] : 0);
  }
  // With one argument args[n - 1] is args[0], so scale(2) scales both axes by 2.
  if (name == "scale" && (n == 1 || n == 2)) return geom::Scale(args[0], args[n - 1]);
  return base::Error::New(fmt::format("quirnalt: transform {} with {} arguments", name, n));
}

}  // namespace

base::Result<std::vector<double>> Numbers(std::string_view text) {
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    // The character at i is no separator, so the field is never empty and the loop always moves
    // on.
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string_view field = text.substr(i, end - i);
    base::Result<double> v = base::ParseFloat(field);
    if (!v.ok()) return base::Error::New("quirnalt: number " + base::Quote(field));
    out.push_back(*v);
    i = end;
  }
  return out;
}

base::Result<geom::Matrix> ParseTransform(std::string_view text) {
  geom::Matrix m = geom::Scale(1, 1);
  std::string_view rest = base::TrimSpace(text);
  while (!rest.empty()) {
    const size_t open = rest.find('(');
    const size_t close = rest.find(')');
    // The order matters as well: with close before open, the length close - open - 1 below would
    // wrap around.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
      return base::Error::New("quirnalt: transform " + base::Quote(rest));
    }
    // The arguments are read before the name is judged, so rotate(x) reports the number, not the
    // name.
    TAVRY_ASSIGN_OR_RETURN(std::vector<double> args,
                           Numbers(rest.substr(open + 1, close - open - 1)));
    TAVRY_ASSIGN_OR_RETURN(geom::Matrix item, Item(base::TrimSpace(rest.substr(0, open)), args));
    // The new item goes first because it acts on the point before the items to its left.
    m = geom::Mul(item, m);
    rest.remove_prefix(close + 1);
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  }
  return m;
}

}  // namespace tavry::pdfrender::compact
