// A stand-in page for the tests of the program's windows and deep links, served through
// TAVRY_FRONTEND_DIR in place of the real page: it tells that the bridge answered
// (window.tavryReady), says when it listens ("page:ready"), puts each deep link it is handed into
// the window's title, keeps the notes it is asked to open (window.opened), and does nothing else,
// so those tests neither wait for nor race with what the real page does.
//
//   TestPage page;                                    // for this process's windows
//   env["TAVRY_FRONTEND_DIR"] = page.dir();           // or for a program the test starts
#ifndef TAVRY_TAVRY_SHELL_TEST_PAGE_TEST_UTIL_H_
#define TAVRY_TAVRY_SHELL_TEST_PAGE_TEST_UTIL_H_

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavry/service/asset_handler.h"

namespace tavry {

class TestPage {
 public:
  // Writes the page into a fresh folder and names it in TAVRY_FRONTEND_DIR of this process.
  TestPage() {
    static std::atomic<int> made{0};
    dir_ = (std::filesystem::temp_directory_path() /
            ("tavry-test-page-" + std::to_string(getpid()) + "-" + std::to_string(++made)))
               .string();
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ + "/index.html")
        << "<!doctype html><meta charset=utf-8><title>Tavry</title>"
           "<script src=\"/app.js\" defer></script><body><p id=status></p></body>";
    std::ofstream(dir_ + "/app.js") << R"js((async () => {
  const showLink = (link) => {
    document.getElementById("status").textContent = link;
    tavry.call("TitleWindow", link).catch(() => {});
  };
  tavry.on("deeplink:url", showLink);
  window.opened = [];
  // Like the real page, it listens for the notes to open only after awaiting the program.
  await tavry.call("CanOpenWindows").catch(() => false);
  tavry.on("capture:open", (note) => window.opened.push(note));
  tavry.emit("page:ready");
  window.tavryReady = true;
  const pending = await tavry.call("TakePendingDeepLink").catch(() => "");
  if (pending) showLink(pending);
})();
)js";
    setenv(kFrontendDirVariable, dir_.c_str(), 1);
  }
  ~TestPage() {
    unsetenv(kFrontendDirVariable);
    std::filesystem::remove_all(dir_);
  }
  TestPage(const TestPage&) = delete;
  TestPage& operator=(const TestPage&) = delete;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_TEST_PAGE_TEST_UTIL_H_
