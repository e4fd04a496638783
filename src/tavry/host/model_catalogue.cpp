/*
 * Turns a text table into model specs and pairs them with the path of a runtime library.
 * BuildCatalogue returns the compiled table unless the environment names a file; then
 * TestCatalogue reads a bounded amount of it and parses it through ReadModelTable, line by line in
 * ModelLine. One bad line rejects the whole table, including the entries parsed before it, and the
 * catalogue is then left empty.
 */
#include "tavry/host/model_catalogue.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "base/fs.h"
#include "base/log.h"
#include "modeltable/modeltable.h"
#include "tavry/host/model_delivery.h"

namespace tavry {
namespace {

// 64 lower-case hex digits: what the build's table holds and the fetcher compares against.
bool Digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// One line's file, or why it is none.
base::Result<modelfetch::File> ModelLine(std::string_view line, std::string& model) {
  std::istringstream fields{std::string(line)};
  std::string file, size_text, digest, extra;
  if (!(fields >> model >> file >> size_text >> digest) || (fields >> extra) ||
      !modelfetch::PlainName(model) || !modelfetch::PlainName(file)) {
    return base::Error::New("not a model line");
  }
  int64_t size = 0;
  auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
  // Three different failures meet here: "12kb" parses as 12 but stops short of the end,
  // "99999999999999999999" sets an out-of-range error, and "-1" parses fully and is caught by the
  // sign.
  if (ec != std::errc() || end != size_text.data() + size_text.size() || size < 0) {
    return base::Error::New("the size is not a number of bytes");
  }
  if (digest == "-") digest.clear();
  if (!digest.empty() && !Digest(digest)) {
    return base::Error::New("a digest is 64 lower-case hex digits");
  }
  return modelfetch::File{file, digest, size};
}

ModelCatalogue TestCatalogue(const std::string& path) {
  const char* lib = std::getenv(kTestOrtLibraryVariable);
  ModelCatalogue c{{}, lib != nullptr && *lib != '\0' ? lib : OrtLibraryPath()};
  // Reads one byte past the limit, so a file of exactly 1 MiB passes and a longer one is noticed
  // without being loaded whole.
  base::Result<std::string> text = base::ReadFileHead(path, kModelTableLimit + 1);
  if (text.ok() && text->size() > kModelTableLimit) {
    text = base::Error::New(path + ": larger than 1 MiB");
  }
  base::Result<std::vector<modelfetch::Spec>> table =
      text.ok() ? ReadModelTable(*text) : text.error();
  if (!table.ok()) {
    base::Logf("[models] the test model table is left empty: {}", table.error().Text());
    return c;
  }
  c.table = std::move(table).value();
  return c;
}

}  // namespace

modelfetch::Spec ModelCatalogue::Named(std::string_view name) const {
  for (const modelfetch::Spec& spec : table) {
    if (spec.name == name) return spec;
  }
  return {std::string(name), {}};
}

base::Result<std::vector<modelfetch::Spec>> ReadModelTable(std::string_view text) {
  std::vector<modelfetch::Spec> out;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t eol = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, eol);
    // On a last line without a newline, eol equals the text's size; the clamp keeps eol + 1 from
    // running past the end.
    text.remove_prefix(std::min(eol + 1, text.size()));
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::string model;
    base::Result<modelfetch::File> file = ModelLine(line, model);
    if (!file.ok()) {
      return base::Error::New("model table: line " + std::to_string(number) + ": " +
                              file.error().Text());
    }
    // Only the previous entry is compared, so lines for a, b and a again give three specs, and
    // Named finds the first a.
    if (out.empty() || out.back().name != model) out.push_back({model, {}});
    out.back().files.push_back(std::move(file).value());
  }
  return out;
}

ModelCatalogue BuildCatalogue() {
  const char* test_table = std::getenv(kTestModelTableVariable);
  if (test_table != nullptr && *test_table != '\0') return TestCatalogue(test_table);
  return {modeltable::Models(), OrtLibraryPath()};
}

}  // namespace tavry
