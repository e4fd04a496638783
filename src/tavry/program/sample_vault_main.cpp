// tavry-sample-vault FOLDER [NOTES]: makes the sample vault that the demo and the end-to-end test
// open, in an empty or missing folder, for the settings folder in force (XDG_CONFIG_HOME).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "samplevault/sample_files.h"
#include "tavry/host/sample_vault.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tavry-sample-vault FOLDER [NOTES]\n");
    return 2;
  }
  int notes = 200;
  if (argc == 3) {
    char* end = nullptr;
    long n = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || n < tavry::samplevault::kMinNotes ||
        n > tavry::samplevault::kMaxNotes) {
      std::fprintf(stderr, "tavry-sample-vault: NOTES is a number from %d to %d\n",
                   tavry::samplevault::kMinNotes, tavry::samplevault::kMaxNotes);
      return 2;
    }
    notes = static_cast<int>(n);
  }
  auto made = tavry::samplevault::MakeSampleVault(argv[1], notes);
  if (!made.ok()) {
    std::fprintf(stderr, "tavry-sample-vault: %s\n", made.error().Text().c_str());
    return 1;
  }
  std::printf("%d notes in %s; it opens at %s\n", made->notes, argv[1], made->welcome.c_str());
  return 0;
}
