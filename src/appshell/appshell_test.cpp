// Real windows under a private X server and session bus: the bridge, events, the page's scheme
// and its policies, single instance and dialogs.
#include <absl/cleanup/cleanup.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "appshell/application.h"
#include "appshell/dialogs.h"
#include "appshell/window_test_util.h"

// The second-launch test copies these entries into the child's environment and adds one variable,
// because posix_spawn takes a complete environment rather than additions to the current one.
extern char** environ;

namespace tavry::appshell {
namespace {

using namespace std::chrono_literals;
using testing::Js;
using testing::PageReady;
using testing::RunApp;
using testing::WaitFor;

// A second launch of this program: hands its words to the running one and ends with its answer.
int SecondLaunch() {
  // This variable is the switch between the two roles of the program: unset in an ordinary test
  // run, where the function returns -1 and the tests go on, and set by the test that spawns the
  // child.
  const char* id = std::getenv("TAVRY_TEST_SECOND_LAUNCH");
  if (id == nullptr) return -1;
  AppOptions o;
  o.id = id;
  Application app(o);
  // Run takes a char**, so the words are writable arrays rather than string literals. The running
  // instance is expected to receive exactly these three, the program name first.
  char p[] = "tavry", a[] = "--background", b[] = "/some/folder";
  char* argv[] = {p, a, b, nullptr};
  // _Exit ends the child here with Run's status, so neither the test runner nor any static
  // destructor runs in it.
  std::_Exit(app.Run(3, argv));
}
// Initialised before main, and ahead of the constant below since both are in one source file, so a
// spawned child has handed over its words and ended before the display helper is called.
const int kSecondLaunch = SecondLaunch();
const bool kUnderDisplay = testing::UnderDisplay();

// Covers the outcomes a bound method can have: a value, an error result and an exception. Echo
// returns the whole argument array, so a call with no arguments answers [], and Where returns the
// id of the calling window.
Bindings TestService() {
  Bindings b;
  b.Bind("Echo", [](const CallContext&, const Json& args) -> base::Result<Json> { return args; });
  b.Bind("Where",
         [](const CallContext& c, const Json&) -> base::Result<Json> { return Json(c.view); });
  b.Bind("Fail", [](const CallContext&, const Json& args) -> base::Result<Json> {
    // The dumped arguments are JSON text: a call with 'x' gives the message it failed: ["x"],
    // whose quotes are escaped once more when the script's result is compared.
    return base::Error::New("it failed: " + args.dump());
  });
  b.Bind("Panic",
         [](const CallContext&, const Json&) -> base::Result<Json> { throw base::Panic("boom"); });
  return b;
}

// Makes a window and returns its id once its page is ready for scripts. NewWindow needs the main
// thread, and the waiting form lets the lambda write to the local `id`. The check is EXPECT
// because ASSERT cannot be used in a function that returns a value.
ViewId Open(Application& app, const std::string& title) {
  ViewId id = 0;
  app.RunOnMainWait([&] { id = app.NewWindow(testing::SmallWindow(title, 400, 300)).id(); });
  EXPECT_TRUE(PageReady(app, id)) << title;
  return id;
}

TEST(AppShellTest, CallsAnswerResultsAndErrors) {
  Bindings service = TestService();
  // Atomic because the hook is called from the worker that ran the bound call, while the test body
  // reads the count.
  std::atomic<int> panics = 0;
  AppOptions o;
  o.service = &service;
  o.panic = [&](const std::string& what) {
    // The hook gets the exception's own text, whereas the page is only told that the call ended in
    // a panic.
    EXPECT_EQ(what, "boom");
    ++panics;
  };
  RunApp(o, [&](Application& app) {
    ViewId w = Open(app, "calls");
    // Each expected value is the script's result as JSON text, so strings keep their quotes. The
    // last case goes round tavry.call and posts an object straight to the message handler, which
    // answers with a fixed refusal.
    struct Case {
      const char* script;
      std::string want;
    } cases[] = {
        {"return await tavry.call('Echo', 1, 'two', {three: [3]})", R"([1,"two",{"three":[3]}])"},
        {"return await tavry.call('Echo')", "[]"},
        {"return await tavry.call('Where')", std::to_string(w)},
        {"try { await tavry.call('Fail', 'x'); } catch (e) { return e.message; }",
         R"("it failed: [\"x\"]")"},
        {"try { await tavry.call('Nope'); } catch (e) { return e.message; }",
         R"("no method \"Nope\"")"},
        {"try { await tavry.call('Panic'); } catch (e) { return e.message; }",
         R"("the call ended in a panic")"},
        {"try { await webkit.messageHandlers.tavry.postMessage({method: 'Echo'}); }"
         " catch (e) { return String(e.message || e); }",
         R"("the bridge refused the message")"},
    };
    for (const Case& c : cases) EXPECT_EQ(Js(app, w, c.script), c.want) << c.script;
    // Of all the cases only the thrown exception reaches the hook; an error result, an unknown
    // method and a refused message do not count as panics.
    EXPECT_EQ(panics.load(), 1);
  });
}

TEST(AppShellTest, EventsReachTheirWindowsAndPagesReachListeners) {
  Bindings service = TestService();
  std::mutex mu;
  std::vector<std::pair<ViewId, Json>> heard;
  AppOptions o;
  o.service = &service;
  RunApp(o, [&](Application& app) {
    app.On("hello", [&](ViewId from, const Json& data) {
      // Listeners run on worker threads, so `heard` is touched only under the lock, here and in
      // the checks below.
      std::lock_guard lock(mu);
      heard.emplace_back(from, data);
    });
    ViewId a = Open(app, "a"), b = Open(app, "b");
    // The page keeps one entry per event, each being that event's argument array, which is why a
    // single event reads back as a list within a list.
    app.EmitTo(a, "ping", Json::array({"only a", 1}));
    // Emitting does not wait for the page, so the test polls the count before it compares the
    // contents.
    ASSERT_TRUE(WaitFor([&] { return Js(app, a, "return window.got.length") == "1"; }));
    EXPECT_EQ(Js(app, a, "return window.got"), R"([["only a",1]])");
    app.Emit("ping", Json::array({"all"}));
    ASSERT_TRUE(WaitFor([&] { return Js(app, b, "return window.got.length") == "1"; }));
    // "all" is the only entry in b, which also shows that the earlier event sent to a did not
    // reach this window.
    EXPECT_EQ(Js(app, b, "return window.got"), R"([["all"]])");
    ASSERT_TRUE(WaitFor([&] { return Js(app, a, "return window.got.length") == "2"; }));
    app.EmitTo(9999, "ping", Json::array());  // a window that is gone: nothing

    Js(app, b, "tavry.emit('hello', {url: 'tavry://x'}); return 0");
    // The lock is taken afresh in each poll and released between polls, otherwise the listener
    // could never add its entry.
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard lock(mu);
      return !heard.empty();
    }));
    std::lock_guard lock(mu);
    EXPECT_EQ(heard[0].first, b);
    EXPECT_EQ(heard[0].second, Json({{"url", "tavry://x"}}));
  });
}

// The main context outlives an application: what one left queued must not reach into it once it
// has gone, when the next one's loop runs.
TEST(AppShellTest, WorkQueuedByAnEndedApplicationNeverRuns) {
  // Declared outside the block because the queued closure refers to it: if the closure did run
  // during the second application, the counter would still exist to record it.
  std::atomic<int> ran = 0;
  {
    AppOptions o;
    o.id = "app.tavry.Ended" + std::to_string(getpid());
    // This application is never run, so nothing drains its queue before it is destroyed at the end
    // of the block.
    auto ended = std::make_unique<Application>(o);
    ended->Emit("ping", Json::array({"all"}));
    ended->EmitTo(1, "ping", Json::array({"one"}));
    ended->RunOnMain([&ran] { ++ran; });
    ended->Quit();
    // The queue is fed from other threads too.
    std::thread([&] { ended->EmitTo(2, "ping", Json::array({"from a thread"})); }).join();
  }
  AppOptions o;
  RunApp(o, [&](Application& app) {
    // Everything queued before this has had its turn.
    app.RunOnMainWait([] {});
    // Window ids start at 1 in each application, so the first window here can have the id that the
    // ended application addressed with EmitTo(1). A leaked event would then show up in window.got.
    ViewId w = Open(app, "after");
    EXPECT_EQ(Js(app, w, "return window.got"), "[]");
  });
  EXPECT_EQ(ran, 0);
}

TEST(AppShellTest, ABlockedCallLeavesOtherWindowsAnswering) {
  Bindings service = TestService();
  // The slow call is held until the quick ones are done, however long they take.
  std::promise<void> release;
  // A bound method is stored as a copyable callable, and a plain future can only be moved, so the
  // lambda captures a shared_future.
  std::shared_future<void> released = release.get_future().share();
  service.Bind("Sleep", [released](const CallContext&, const Json&) -> base::Result<Json> {
    // The limit bounds the wait: if a check fails before the promise is set, the worker is still
    // let go after 60 seconds.
    released.wait_for(std::chrono::seconds(60));
    return Json("slept");
  });
  AppOptions o;
  o.service = &service;
  RunApp(o, [&](Application& app) {
    ViewId slow = Open(app, "slow"), quick = Open(app, "quick");
    // The script starts the call without awaiting it and returns 0, so this line finishes while
    // Sleep is still holding its worker. The answer is left in window.slept for later.
    Js(app, slow, "tavry.call('Sleep').then((r) => { window.slept = r; }); return 0");
    // Every quick call is answered while the slow one is still waiting.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(Js(app, quick, "return await tavry.call('Echo', " + std::to_string(i) + ")"),
                "[" + std::to_string(i) + "]");
    }
    // Still undefined after twenty answered calls, so those calls overlapped the slow one. It also
    // shows that the waiting window itself keeps running scripts.
    EXPECT_EQ(Js(app, slow, "return window.slept === undefined"), "true");
    release.set_value();
    EXPECT_TRUE(WaitFor([&] { return Js(app, slow, "return window.slept") == "\"slept\""; }));
  });
}

TEST(AppShellTest, AssetPathChecks) {
  // The accepted cases show that decoding works and that names which merely resemble dot segments,
  // such as "..b" and "c.", pass. The refused ones try dot segments, encoded separators,
  // backslashes, NUL and broken escapes in turn.
  struct Case {
    const char* raw;
    const char* want;  // null: refused
  } cases[] = {
      {"/", "/"},
      {"/vault-asset/pic%20one.png", "/vault-asset/pic one.png"},
      {"/vault-asset/%C3%A9t%C3%A9.md", "/vault-asset/\xC3\xA9t\xC3\xA9.md"},
      {"/a/..b/c.", "/a/..b/c."},
      {"/vault-asset/../secret", nullptr},
      {"/vault-asset/./x", nullptr},
      {"/vault-asset/..", nullptr},
      {"/vault-asset/%2e%2e/secret", nullptr},
      {"/vault-asset/%2E./secret", nullptr},
      {"/vault-asset/a%2fb", nullptr},
      {"/vault-asset/a%5cb", nullptr},
      {"/vault-asset/a\\b", nullptr},
      {"/vault-asset/a%00b", nullptr},
      {"/vault-asset/a%zz", nullptr},
      {"/vault-asset/a%2", nullptr},
      {"relative", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto got = CheckAssetPath(c.raw);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok()) << c.raw;
    } else {
      ASSERT_TRUE(got.ok()) << c.raw;
      EXPECT_EQ(*got, c.want);
    }
  }
  // The explicit length keeps the NUL inside the view. Built from the bare literal it would end at
  // "/a", which is an acceptable path.
  EXPECT_FALSE(CheckAssetPath(std::string_view("/a\0b", 4)).ok());
}

TEST(AppShellTest, ThePageStaysOnItsOriginUnderItsPolicy) {
  std::mutex mu;
  std::vector<std::string> asked;
  AppOptions o;
  o.sandboxed_prefixes = {"/vault-asset/"};
  // Runs on worker threads, so the list of paths is locked. Every path is recorded before it is
  // answered, which lets the test check later what the handler was really given.
  o.assets = [&](const AssetRequest& r) {
    {
      std::lock_guard lock(mu);
      asked.push_back(r.path);
    }
    if (r.path == "/vault-asset/evil.svg") {
      // The empty content type is guessed from the extension as image/svg+xml, a type that can
      // carry script, so the sandbox policy has something real to stop.
      return AssetResponse{200, "",
                           "<svg xmlns='http://www.w3.org/2000/svg'><script>"
                           "parent.tavry.emit('pwned')</script></svg>"};
    }
    return testing::TestPage(r);
  };
  RunApp(o, [&](Application& app) {
    ViewId w = Open(app, "policy");
    EXPECT_EQ(Js(app, w, "return window.inlineRan === undefined"), "true");
    EXPECT_EQ(Js(app, w,
                 "const r = await fetch('/page.css');"
                 "return [r.status, r.headers.get('content-security-policy').includes("
                 "\"script-src 'self'\")]"),
              "[200,true]");
    std::string sandbox = Js(app, w,
                             "const r = await fetch('/vault-asset/evil.svg');"
                             "return r.headers.get('content-security-policy')");
    // The result is JSON text and so begins with a quote. Searching backwards from position 0 can
    // match only at the start, which makes this a prefix test.
    EXPECT_EQ(sandbox.rfind("\"sandbox;", 0), 0u) << sandbox;
    // The page's URL parser folds encoded dots itself; what survives it is refused here, and
    // no path with a dot segment ever reaches the handler.
    Js(app, w, "await fetch('/vault-asset/%2e%2e/page.js'); return 0");
    // Encoded backslashes, slashes and NULs are not folded by the page's URL parser, so they
    // arrive as written, fail the path check and are answered with 400.
    for (const char* hostile : {"/a%5c..%5cpage.js", "/a%00", "/vault-asset/a%2f..%2fb"}) {
      std::string got = Js(app, w, std::string("return (await fetch('") + hostile + "')).status");
      EXPECT_EQ(got, "400") << hostile;
    }
    // An attachment runs nothing, in an image or a frame.
    std::atomic<bool> pwned = false;
    app.On("pwned", [&](ViewId, const Json&) { pwned = true; });
    // Nothing can be polled for when the expected outcome is silence, so the script gives all
    // three elements half a second in which an event could have been sent.
    Js(app, w,
       "for (const tag of ['img', 'iframe', 'object']) {"
       "  const e = document.createElement(tag);"
       "  e[tag === 'object' ? 'data' : 'src'] = '/vault-asset/evil.svg';"
       "  document.body.appendChild(e);"
       "}"
       "await new Promise((r) => setTimeout(r, 500)); return 0");
    EXPECT_FALSE(pwned.load());
    {
      std::lock_guard lock(mu);
      // The fetch with encoded dots above was folded by the page into /page.js, so even that
      // request must appear here without a dot segment.
      for (const std::string& p : asked) EXPECT_EQ(p.find(".."), std::string::npos) << p;
    }
    // Leaving the origin, showing an attachment as the page, and new windows are refused.
    for (const char* away : {"https://example.com/", "file:///etc/passwd", "tavry://note/x",
                             "/vault-asset/evil.svg"}) {
      Js(app, w, std::string("location.href = '") + away + "'; return 0");
      std::this_thread::sleep_for(200ms);
      // The unchanged address alone could hide a reload in progress; the flag set by the page's
      // script shows that the document is still there and working.
      EXPECT_EQ(Js(app, w, "return [location.href, window.scriptRan]"),
                R"(["tavry-app://app/",true])")
          << away;
    }
    EXPECT_EQ(Js(app, w, "return window.open('/') === null"), "true");
    size_t windows = 0;
    // Windows() needs the main thread, so the count is taken there and copied out.
    app.RunOnMainWait([&] { windows = app.Windows().size(); });
    EXPECT_EQ(windows, 1u);
  });
}

TEST(AppShellTest, ClosingCanBeCancelledAndWindowsAreFoundById) {
  AppOptions o;
  RunApp(o, [&](Application& app) {
    ViewId w = Open(app, "closing");
    std::atomic<int> asked = 0;
    // A plain bool is enough: after this line it is read and changed only on the main thread,
    // inside the waiting calls.
    bool keep = true;
    app.RunOnMainWait([&] {
      Window* win = app.WindowById(w);
      // Returning true keeps the window open, false lets it go. The handler refers to locals of
      // this body, so the window must be gone before the body ends.
      win->handlers().closing = [&] {
        ++asked;
        return keep;
      };
      win->Close();
    });
    EXPECT_EQ(asked.load(), 1);
    app.RunOnMainWait([&] {
      // A failed ASSERT returns from this lambda only, which still protects the two uses of the
      // pointer below it.
      ASSERT_NE(app.WindowById(w), nullptr);
      EXPECT_EQ(app.WindowById(w)->Title(), "closing");
      keep = false;
      app.WindowById(w)->Close();
    });
    // The window need not be gone as soon as Close returns, so its removal is polled for by id.
    EXPECT_TRUE(WaitFor([&] {
      bool gone = false;
      app.RunOnMainWait([&] { gone = app.WindowById(w) == nullptr; });
      return gone;
    }));
    // One question for each Close: the removal itself does not ask again.
    EXPECT_EQ(asked.load(), 2);
  });
}

TEST(AppShellTest, ASecondLaunchHandsOverItsWordsAndEndsWithZero) {
  std::mutex mu;
  std::vector<std::string> words;
  AppOptions o;
  // The process id keeps test runs that share a session bus from taking each other for the running
  // instance.
  o.id = "app.tavry.Second" + std::to_string(getpid());
  o.second_instance = [&](const std::vector<std::string>& w, const std::string&) {
    std::lock_guard lock(mu);
    words = w;
  };
  RunApp(o, [&](Application& app) {
    Open(app, "first");
    // The environment list holds a pointer into this string, so it must stay alive and unchanged
    // until the spawn below.
    std::string var = "TAVRY_TEST_SECOND_LAUNCH=" + o.id;
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(var.data());
    env.push_back(nullptr);
    // Names the executable that is running, so the child is this same test program, turned into a
    // second launch by the added variable.
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    // Blocks this thread until the child ends, while the main thread stays free to take the
    // child's words and answer it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::lock_guard lock(mu);
    EXPECT_EQ(words, (std::vector<std::string>{"tavry", "--background", "/some/folder"}));
  });
}

// Presses `key` in the visible window titled `title` until `done`. The dialog may map its window
// more than once while it comes up, and a press can reach it while xdotool still reports the
// window it found going, so only the dialog's answer tells that the press arrived.
void PressUntil(const std::string& title, const std::string& key, const std::atomic<bool>& done) {
  // The title goes into a single-quoted shell word and is matched as a pattern, so it must hold no
  // quote or pattern characters.
  std::string cmd = "xdotool search --onlyvisible --name '" + title + "' windowfocus --sync key " +
                    key + " >/dev/null 2>&1";
  // 120 rounds of 250 ms give up after about 30 seconds plus the time the commands take, so a
  // dialog that never appears cannot hold the test for good.
  for (int i = 0; i < 120 && !done; ++i) {
    std::this_thread::sleep_for(250ms);
    // Checked again after the pause, so that no key is sent once the dialog has answered.
    if (!done) (void)std::system(cmd.c_str());
  }
}

TEST(AppShellTest, DialogsAnswerTheChoiceOrNothing) {
  AppOptions o;
  RunApp(o, [&](Application& app) {
    Open(app, "dialogs");
    std::string folder = ::testing::TempDir() + "dialog-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    // Removes the folder on every way out, including a failed ASSERT. The error_code form keeps a
    // failed removal from throwing inside a destructor.
    const absl::Cleanup removed = [&folder] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    };
    DialogOptions d;
    d.kind = DialogKind::kSave;
    d.title = "Create new vault";
    d.accept_label = "_Create";
    d.suggested_name = "My Vault";
    d.folder = folder;
    // Return accepts the suggested name.
    std::atomic<bool> answered = false;
    // ShowDialog blocks until the dialog is answered, so the keys must come from another thread.
    // The async policy is needed: a deferred task would start only at get(), after the dialog had
    // been waiting for it.
    auto pressed =
        std::async(std::launch::async, [&] { PressUntil("Create new vault", "Return", answered); });
    auto chosen = ShowDialog(app, d);
    // Set before get(), or the presser would go on sending keys until its rounds ran out.
    answered = true;
    pressed.get();
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(*chosen, folder + "/My Vault");

    d.title = "Open vault";
    d.kind = DialogKind::kOpenFolder;
    // Reset before the next presser starts, as it would otherwise see true and end without
    // pressing anything.
    answered = false;
    auto escaped =
        std::async(std::launch::async, [&] { PressUntil("Open vault", "Escape", answered); });
    auto cancelled = ShowDialog(app, d);
    answered = true;
    escaped.get();
    ASSERT_TRUE(cancelled.ok());
    // Cancelling is not an error: the result is ok and holds an empty path, which callers have to
    // tell apart from a choice.
    EXPECT_EQ(*cancelled, "");
  });
}

TEST(AppShellTest, OnlyWebAndMailLinksLeave) {
  // Every address here must be refused, so the loop opens nothing on the desktop. The mixed-case
  // entry shows that the scheme is judged without regard to case.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)",
                          "tavry://x", "smb://host/share", "data:text/html,hi"}) {
    auto r = OpenExternal(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().Text(), "only web and mail links can be opened");
  }
  struct Case {
    const char* url;
    const char* want;  // the cleaned address, or the refusal
  } cases[] = {
      {"  https://tavry.app/docs?q=a%20b#top\n", "https://tavry.app/docs?q=a%20b#top"},
      {"HTTP://Example.org", "http://Example.org"},
      {"mailto:ana@example.org", "mailto:ana@example.org"},
      {"https://exa mple.org", "that web address holds blanks"},
      {"https://example.org/\x01", "that web address holds blanks"},
      {"relative/path", "that is not a web address"},
      {"http:///nohost", "that web address names no host"},
      {"https://[::1", "that is not a web address"},
  };
  for (const Case& c : cases) {
    auto r = CleanExternalUrl(c.url);
    // One comparison serves both kinds of case; an address wrongly accepted shows up as itself
    // against the expected refusal.
    EXPECT_EQ(r.ok() ? *r : r.error().Text(), c.want) << c.url;
  }
}

}  // namespace
}  // namespace tavry::appshell
