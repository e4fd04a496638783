// Apart from the other one-shot words, so that a program answering only those links none of
// what the doctor needs.
#include <iostream>

#include "cli/cli.h"
#include "cli/doctor.h"

namespace tavry::cli {

std::optional<int> RunOneShot(const std::vector<std::string>& words) {
  if (!words.empty() && words[0] == "doctor") {
    return Doctor(std::vector<std::string>(words.begin() + 1, words.end()), std::cout, std::cin);
  }
  return RunCommandWord(words);
}

}  // namespace tavry::cli
