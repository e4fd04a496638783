// The clipboard of a real X display: the test program runs itself again under xvfb-run.
#include "secretclip/secretclip.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "base/mutex.h"
#include "base/reexec_test_util.h"

namespace tavry::secretclip {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool UnderDisplay() {
  setenv("GDK_BACKEND", "x11", 1);
  setenv("GTK_A11Y", "none", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  // The clipboard draws nothing. Without GL, the display's GL driver, whose generated code
  // LeakSanitizer cannot name, never starts.
  setenv("GDK_DEBUG", "gl-disable", 1);
  setenv("GSK_RENDERER", "cairo", 1);
  return base::ReexecUnderForTests("TAVRY_TEST_XVFB", base::XvfbWrapper("320x240x24"));
}
const bool kUnderDisplay = UnderDisplay();

constexpr char kTextType[] = "text/plain;charset=utf-8";
constexpr char kHintType[] = "x-kde-passwordManagerHint";

// Runs GTK work on this (the main) thread; the clearing's timer thread waits while the test's
// pumping loop runs it. Counts every finished run.
class MainThread {
 public:
  MainThread() : id_(std::this_thread::get_id()) {}

  MainRunner Runner() {
    return [this](const std::function<void()>& f) { Run(f); };
  }
  int runs() const { return runs_.load(); }

  // Iterates the main context until `done` or `limit`; answers `done()`.
  template <typename Pred>
  bool PumpUntil(Pred done, std::chrono::milliseconds limit = 30s) {
    auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return done();
  }

 private:
  struct Job {
    const std::function<void()>* f = nullptr;
    base::Mutex mu;
    base::CondVar cv;
    bool done = false;
  };

  void Run(const std::function<void()>& f) {
    // Counted once it has run, so a test that sees the count sees the work done.
    std::function<void()> counted = [&] {
      f();
      ++runs_;
    };
    if (std::this_thread::get_id() == id_) {
      counted();
      return;
    }
    Job job;
    job.f = &counted;
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          (*j->f)();
          base::MutexLock lock(j->mu);
          j->done = true;
          j->cv.NotifyAll();
          return G_SOURCE_REMOVE;
        },
        &job);
    base::MutexLock lock(job.mu);
    job.cv.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(job.mu) { return job.done; });
  }

  std::thread::id id_;
  std::atomic<int> runs_{0};
};

class SecretClipTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kUnderDisplay);
    ASSERT_TRUE(gtk_init_check());
    clipboard_ = gdk_display_get_clipboard(gdk_display_get_default());
  }

  bool Empty() { return gdk_clipboard_get_content(clipboard_) == nullptr; }

  // What the clipboard gives for `mime`, read the way another program would ask for it. The
  // writing side runs on this thread too, so the reading must not block it.
  std::string Read(const char* mime) {
    struct Reading {
      GInputStream* stream = nullptr;
      bool opened = false;
      bool copied = false;
    } reading;
    const char* types[] = {mime, nullptr};
    gdk_clipboard_read_async(
        clipboard_, types, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          auto* r = static_cast<Reading*>(p);
          r->stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, nullptr);
          r->opened = true;
        },
        &reading);
    EXPECT_TRUE(main_.PumpUntil([&] { return reading.opened; })) << mime;
    if (reading.stream == nullptr) return "<unreadable>";
    GOutputStream* out = g_memory_output_stream_new_resizable();
    g_output_stream_splice_async(
        out, reading.stream,
        GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                 G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* target, GAsyncResult* result, gpointer p) {
          g_output_stream_splice_finish(G_OUTPUT_STREAM(target), result, nullptr);
          static_cast<Reading*>(p)->copied = true;
        },
        &reading);
    EXPECT_TRUE(main_.PumpUntil([&] { return reading.copied; })) << mime;
    auto* mem = G_MEMORY_OUTPUT_STREAM(out);
    std::string text(static_cast<const char*>(g_memory_output_stream_get_data(mem)),
                     g_memory_output_stream_get_data_size(mem));
    g_object_unref(out);
    g_object_unref(reading.stream);
    return text;
  }

  MainThread main_;
  GdkClipboard* clipboard_ = nullptr;
};

TEST_F(SecretClipTest, CopyOffersTextAndHintThenClears) {
  for (std::string text : {std::string("correct horse battery staple"), std::string()}) {
    int runs = main_.runs();
    ASSERT_TRUE(Copy(text, main_.Runner(), 10min).ok());  // no clearing while it is read
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard_);
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, kTextType));
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, kHintType));
    EXPECT_EQ(Read(kTextType), text);
    EXPECT_EQ(Read(kHintType), "secret");
    ASSERT_TRUE(Copy(text, main_.Runner(), 200ms).ok());
    ASSERT_TRUE(main_.PumpUntil([&] { return main_.runs() == runs + 3; }))
        << "the clearing never ran";
    EXPECT_TRUE(Empty());
    // The X server's news of the clearing must reach GDK before the next copy claims the
    // clipboard, or GDK takes that late news for another program's copy.
    main_.PumpUntil([] { return false; }, 300ms);
  }
}

TEST_F(SecretClipTest, LaterCopyRestartsTheDelay) {
  const auto first_mark = Clock::now();
  ASSERT_TRUE(Copy("first", main_.Runner(), 1000ms).ok());
  main_.PumpUntil([] { return false; }, 300ms);
  // A machine that stalled past the first delay leaves nothing to restart.
  if (Clock::now() - first_mark >= 900ms) GTEST_SKIP() << "stalled past the first delay";
  ASSERT_EQ(main_.runs(), 1) << "the first copy was cleared early";
  // Taken before the copy: its delay starts inside the call, so a slow call cannot move the
  // clearing before this mark.
  auto second_due = Clock::now() + 1000ms;
  ASSERT_TRUE(Copy("second", main_.Runner(), 1000ms).ok());
  // Until the second copy's minute is up, the first copy's timer must not clear anything.
  while (Clock::now() < second_due - 150ms) {
    ASSERT_FALSE(Empty());
    main_.PumpUntil([] { return false; }, 20ms);
  }
  EXPECT_EQ(Read(kTextType), "second");
  // Waits for the clearing itself: a display server starved by a loaded machine can drop the
  // selection on its own, which empties the clipboard without our clearing having run.
  EXPECT_TRUE(main_.PumpUntil([&] { return main_.runs() == 3; }));  // two copies, one clearing
  EXPECT_TRUE(Empty());
}

TEST_F(SecretClipTest, SomethingCopiedSinceIsLeftOnTheClipboard) {
  ASSERT_TRUE(Copy("secret text", main_.Runner(), 300ms).ok());
  GBytes* bytes = g_bytes_new_static("the person's own copy", 21);
  GdkContentProvider* own = gdk_content_provider_new_for_bytes(kTextType, bytes);
  g_bytes_unref(bytes);
  ASSERT_TRUE(gdk_clipboard_set_content(clipboard_, own));
  ASSERT_TRUE(main_.PumpUntil([&] { return main_.runs() == 2; })) << "the clearing never ran";
  EXPECT_EQ(gdk_clipboard_get_content(clipboard_), own);
  EXPECT_EQ(Read(kTextType), "the person's own copy");
  gdk_clipboard_set_content(clipboard_, nullptr);
  g_object_unref(own);
}

TEST_F(SecretClipTest, QuittingWhileAClearingWaitsForTheMainLoopStillQuits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // As at quit: the main loop is gone, so the clearing that fell due waits on it for ever.
        const std::thread::id main_thread = std::this_thread::get_id();
        std::promise<void> clearing_waits;
        std::promise<void> never;
        MainRunner gone = [&](const std::function<void()>& f) {
          if (std::this_thread::get_id() == main_thread) return f();
          clearing_waits.set_value();
          never.get_future().wait();
        };
        if (!Copy("secret", gone, 0ms).ok()) std::exit(2);
        clearing_waits.get_future().wait();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(SecretClip, NoDisplayIsRefusedAndNothingIsScheduled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        int runs = 0;
        auto r = Copy(
            "x", [&](const std::function<void()>& f) { ++runs, f(); }, 10ms);
        std::this_thread::sleep_for(100ms);
        std::exit(!r.ok() && r.error() == ErrRefused && runs == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavry::secretclip
