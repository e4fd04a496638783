// tavry-sample-vault FOLDER [NOTES]: makes the sample vault that the demo and the end-to-end test
// open, in an empty or missing folder, for the settings folder under XDG_CONFIG_HOME. It refuses to
// run without one: it is a tool for tests and the demo, and run by hand it would otherwise write an
// identity into the person's own settings.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/usage.h"
#include "samplevault/sample_files.h"
#include "tavry/host/sample_vault.h"

namespace {

constexpr char kUsage[] =
    "usage: tavry-sample-vault FOLDER [NOTES]\n"
    "Makes the sample vault of NOTES notes (default 200) in FOLDER, which must be empty or\n"
    "missing, for the settings folder under XDG_CONFIG_HOME, which must be set.\n";

bool SettingsFolderNamed() {
  const char* value = std::getenv("XDG_CONFIG_HOME");
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  if (argc < 2 || argc > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!SettingsFolderNamed()) {
    std::fprintf(stderr,
                 "tavry-sample-vault: set XDG_CONFIG_HOME to the settings folder the sample is "
                 "made for; it writes an identity there\n");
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
