// For tests only: real windows under a private X server and session bus, a small page, and a
// driver thread that works the windows while the main thread runs the application.
//
//   const bool kUnderDisplay = appshell::testing::UnderDisplay();
//   appshell::testing::RunApp(options, [](Application& app, Window& w) {
//     EXPECT_EQ(appshell::testing::Js(app, w.id(), "return await tavry.call('Echo', 1)"), "[1]");
//   });
#ifndef TAVRY_APPSHELL_WINDOW_TEST_UTIL_H_
#define TAVRY_APPSHELL_WINDOW_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appshell/application.h"
#include "base/reexec_test_util.h"

namespace tavry::appshell::testing {

using namespace std::chrono_literals;

// Runs the test program again inside its own session bus and X server.
inline bool UnderDisplay() {
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GTK_A11Y", "none", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  // Without GL in this process, the display's GL driver, whose generated code LeakSanitizer
  // cannot name, never starts; pages still draw through the web process.
  setenv("GDK_DEBUG", "gl-disable", 1);
  setenv("GSK_RENDERER", "cairo", 1);
  // Tests run as root here, where the web process's sandbox cannot start.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  std::vector<std::string> wrapper = {"dbus-run-session", "--"};
  for (std::string& a : base::XvfbWrapper("1280x900x24")) wrapper.push_back(std::move(a));
  return base::ReexecUnderForTests("TAVRY_TEST_DISPLAY", std::move(wrapper));
}

// The test page: the bridge's own script plus what the test evaluates in it.
inline AssetResponse TestPage(const AssetRequest& r) {
  if (r.path == "/") {
    return {200, "text/html; charset=utf-8",
            "<!doctype html><html><head><link rel=stylesheet href=/page.css>"
            "<script src=/page.js></script><script>window.inlineRan = true;</script></head>"
            "<body><p id=hello>hello</p></body></html>"};
  }
  if (r.path == "/page.css") return {200, "", "html,body{margin:0;background:transparent}"};
  if (r.path == "/page.js") {
    return {200, "",
            "window.got = [];"
            "tavry.on('ping', (...a) => window.got.push(a));"
            "window.scriptRan = true;"};
  }
  return {404, "text/plain", "not found"};
}

// A window of the given size that is not maximised, so screenshots know where its parts are.
inline WindowOptions SmallWindow(const std::string& title, int width, int height) {
  WindowOptions o;
  o.title = title;
  o.maximised = false;
  o.width = width;
  o.height = height;
  o.min_width = width / 2;
  o.min_height = height / 2;
  return o;
}

// Evaluates `body` as the body of an async function in the window's page and answers its result
// as JSON, or "error: <message>". REQUIRES: a thread other than the main thread.
inline std::string Js(Application& app, ViewId view, const std::string& body) {
  auto done = std::make_shared<std::promise<std::string>>();
  auto answer = done->get_future();
  app.RunOnMain([&app, view, body, done] {
    Window* w = app.WindowById(view);
    if (w == nullptr) {
      done->set_value("error: no window");
      return;
    }
    auto* held = new std::shared_ptr<std::promise<std::string>>(done);
    webkit_web_view_call_async_javascript_function(
        w->WebView(), body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<std::promise<std::string>>> p(
              static_cast<std::shared_ptr<std::promise<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error);
          if (v == nullptr) {
            (*p)->set_value(std::string("error: ") + error->message);
            g_error_free(error);
            return;
          }
          char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
          (*p)->set_value(json != nullptr ? json : "undefined");
          g_free(json);
          g_object_unref(v);
        },
        held);
  });
  return answer.get();
}

// Polls `done` every 20 ms up to `limit`; answers its last value.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Waits until the window's page has run its script.
inline bool PageReady(Application& app, ViewId view) {
  return WaitFor([&] { return Js(app, view, "return window.scriptRan === true") == "true"; });
}

// Runs the application with `options` (the test page unless assets are set); once it has
// started, `drive` runs on a thread of its own, and the application quits when it returns.
inline int RunApp(AppOptions options, const std::function<void(Application&)>& drive) {
  if (options.id.empty()) options.id = "app.tavry.Test" + std::to_string(getpid());
  if (!options.assets) options.assets = TestPage;
  std::thread driver;
  auto user_activate = options.activate;
  Application* running = nullptr;
  options.activate = [&](Application& app) {
    running = &app;
    if (user_activate) user_activate(app);
    // Keeps the application alive while the driver has no window open.
    g_application_hold(G_APPLICATION(app.Native()));
    driver = std::thread([&] {
      drive(*running);
      running->RunOnMain([&] { g_application_release(G_APPLICATION(running->Native())); });
      running->Quit();
    });
  };
  Application app(options);
  char name[] = "appshell_test";
  char* argv[] = {name, nullptr};
  int code = app.Run(1, argv);
  if (driver.joinable()) driver.join();
  return code;
}

}  // namespace tavry::appshell::testing

#endif  // TAVRY_APPSHELL_WINDOW_TEST_UTIL_H_
