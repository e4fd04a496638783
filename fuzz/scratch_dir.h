// A folder of the fuzz target's own for the files its inputs are written to: made on first use
// and removed with all it holds when the program exits, which is how libFuzzer ends a timed run.
// A crash leaves it, beside the input that caused it.
//
//   const std::string path = ScratchDir() + "/scopes.json";
#ifndef TAVRY_FUZZ_SCRATCH_DIR_H_
#define TAVRY_FUZZ_SCRATCH_DIR_H_

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavry::fuzz {

inline const std::string& ScratchDir() {
  // Never freed: a static string would be destroyed before the exit handler that reads it.
  static const std::string* const dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavry-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    auto* made = new std::string(std::move(tmpl));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return made;
  }();
  return *dir;
}

}  // namespace tavry::fuzz

#endif  // TAVRY_FUZZ_SCRATCH_DIR_H_
