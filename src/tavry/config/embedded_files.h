// The front end's files, compiled into the program from "frontend/dist".
#ifndef TAVRY_TAVRY_CONFIG_EMBEDDED_FILES_H_
#define TAVRY_TAVRY_CONFIG_EMBEDDED_FILES_H_

#include <string_view>
#include <vector>

namespace tavry {

struct EmbeddedFile {
  std::string_view path;  // "/index.html"
  std::string_view bytes;
};

// Every file, sorted by path. Thread safety: built once, then only read.
const std::vector<EmbeddedFile>& FrontendFiles();

}  // namespace tavry

#endif  // TAVRY_TAVRY_CONFIG_EMBEDDED_FILES_H_
