/*
 * Splits the command line in two: words that cli::RunOneShot answers end the process with its
 * code, and the rest go to RunApplication. That claims the process, sets up process-wide state,
 * checks the start-up folders and hands over deep links before it runs the DesktopApp.
 */
#include "tavry/shell/entry.h"

#include <absl/cleanup/cleanup.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/cli.h"
#include "tavry/config/desktop_utils.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/host/process.h"
#include "tavry/host/startup_folders.h"
#include "tavry/service/deep_links.h"
#include "tavry/shell/desktop_app.h"
#include "tavry/shell/titlebar.h"

namespace tavry {
namespace {

constexpr std::chrono::seconds kClaimLimit{45};

int RunApplication(const std::string& program_path, std::vector<std::string> words) {
  if (!ClaimProcess(kClaimLimit)) {
    base::Log("main: already running in this process and still going; this entry does nothing");
    return 0;
  }
  // Declared ahead of `app`, so the claim is released only after the DesktopApp is destroyed, and
  // also on the early return of 1.
  absl::Cleanup release = [] { ReleaseProcess(); };
  ApplyEnvIdentity();
  ApplyWebKitRenderer();
  ApplyLogLevel();
  ApplyLanguage();
  RestoreVaultAccess();
  SetCommandLine(std::move(words));
  if (auto checked = CheckStartupFolders(); !checked.ok()) {
    std::fprintf(stderr, "%s: %s\n", Identity().program_name.c_str(),
                 checked.error().Text().c_str());
    return 1;
  }
  bool background = false;
  // Every word is offered as a deep link, folders and flags included, before the application
  // exists.
  for (const std::string& w : CommandLine()) {
    DeliverDeepLink(w);
    if (w == "--background") background = true;
  }
  DesktopApp app(background);
  return app.Run(program_path);
}

}  // namespace

int Main(int argc, char** argv) {
  // Drops the program's name: {"tavry", "--background"} leaves {"--background"}. With argc 0 the
  // range is empty rather than starting past its end.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::optional<int> code = cli::RunOneShot(words)) return *code;
  return RunApplication(argc > 0 ? argv[0] : "tavry", std::move(words));
}

}  // namespace tavry
