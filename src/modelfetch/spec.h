// What a model is made of: its files, each pinned to a SHA-256 digest, and where they land.
//
//   Spec spec{"static-similarity-mrl-multilingual-v1",
//             {{"static.bin", "<64 hex digits>", 27528556}, {"tokenizer.json", "...", 0}}};
//   if (!spec.Valid()) return ErrNoModelNamed;
//   int64_t total = spec.Size();  // -1: a size is learned from the host first
#ifndef TAVRY_MODELFETCH_SPEC_H_
#define TAVRY_MODELFETCH_SPEC_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavry::modelfetch {

inline const base::Error ErrNoModelNamed =
    base::Error::New("modelfetch: this build names no model");
inline const base::Error ErrNoHost = base::Error::New("modelfetch: no host could supply the model");

struct File {
  std::string name;    // inside the model's folder; also the last segment of its URL
  std::string sha256;  // 64 lower-case hex digits; empty: no build names this file
  int64_t size = 0;    // 0 or less: undeclared, learned by HEAD before downloading
};

struct Spec {
  std::string name;         // the folder's name and the middle segment of the URLs, used unchanged
  std::vector<File> files;  // in delivery order

  // False for an empty name or file list, a model or file name that is not plain (PlainName),
  // or a file with a digest that is not 64 characters long (so a table entry whose digest is not
  // yet known is never fetched).
  bool Valid() const;
  // The sum of the sizes, or -1 when any is undeclared.
  int64_t Size() const;
};

// Whether the name may be a folder, a file of it and a URL segment: a letter or digit, then
// letters, digits, ".", "_" and "-". No such name climbs out of the models directory.
bool PlainName(std::string_view s);

// A delivered file's name to its full path.
using Installed = std::map<std::string, std::string>;

// The path of the delivered file `name`; empty when it is not among them.
std::string PathIn(const Installed& files, const std::string& name);

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_SPEC_H_
