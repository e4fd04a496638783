// The quick-capture window of the running program as a user meets it, under the test's private X
// server: hidden at start, above others and without a frame; the global shortcut shows it;
// Enter puts the typed line into today's daily note and hides it; a close request (as a window
// manager sends it) and Escape only hide it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "desktop/shortcut_portal_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/shell/program_run_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using program_testing::ProgramTest;
using program_testing::Shell;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

bool Visible(const std::string& title) {
  return !Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

// Asks the window to close as a window manager does: WM_DELETE_WINDOW in WM_PROTOCOLS.
void RequestClose(const std::string& id) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  };
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = static_cast<xcb_window_t>(std::stoul(id));
  e.type = atom("WM_PROTOCOLS");
  e.data.data32[0] = atom("WM_DELETE_WINDOW");
  e.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so that the server has taken the request in before the connection closes: a busy
  // server that sees the close first drops what it had not read yet.
  free(xcb_request_check(c, xcb_send_event_checked(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT,
                                                   reinterpret_cast<const char*>(&e))));
  xcb_disconnect(c);
}

std::string TodayNote() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &t);
  return date;
}

TEST_F(ProgramTest, TheHotkeyShowsTheCaptureWindowAndEnterCaptures) {
  ASSERT_TRUE(kUnderDisplay);
  std::string vault = Vault("Notes");
  // The real page, embedded in the program.
  auto run = Start({vault}, {{"TAVRY_FRONTEND_DIR", ""}});
  ASSERT_TRUE(Opened(vault));
  ASSERT_FALSE(WindowNamed("^Tavry$").empty()) << run->Err();
  // Made hidden: not even realized until it is first shown.
  EXPECT_FALSE(Visible("Quick note"));

  ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return Visible("Quick note"); }, 30s)) << run->Err();
  const std::string id = WindowNamed("^Quick note$");
  // Its page listens for keys once it has drawn itself.
  ASSERT_TRUE(appshell::testing::WaitFor(
      [&] { return run->Err().find("[frontend] perf capture page ready") != std::string::npos; },
      30s))
      << run->Err();
  EXPECT_NE(Shell("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
            std::string::npos);
  EXPECT_NE(Shell("xdotool getwindowgeometry " + id).find("Geometry: 600x190"), std::string::npos)
      << Shell("xdotool getwindowgeometry " + id);

  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Escape").c_str()), 0);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return !Visible("Quick note"); }, 30s));
  ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return Visible("Quick note"); }, 30s));
  RequestClose(id);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return !Visible("Quick note"); }, 30s)) << run->Err();

  // Typed into the page once it has the focus; the page hides the window once it is stored.
  ASSERT_EQ(std::system("xdotool key ctrl+alt+space"), 0);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return Visible("Quick note"); }, 30s));
  ASSERT_EQ(
      std::system(
          ("xdotool windowfocus --sync " + id + " type --delay 20 'call the plumber'").c_str()),
      0);
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key Return").c_str()), 0);
  ASSERT_TRUE(appshell::testing::WaitFor([] { return !Visible("Quick note"); }, 30s)) << run->Err();
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(30s), 0) << run->Err();

  VaultService svc;
  auto opened = svc.opening().OpenVault(HostCall{}, vault);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  auto c = svc.CoordinatorWait(HostCall{}, 60s);
  ASSERT_NE(c.coord, nullptr) << c.reason;
  const std::string daily = svc.Primary()->v->daily().DailyNotePath(TodayNote());
  auto text = c.coord->notes().NoteText(daily);
  ASSERT_TRUE(text.ok()) << daily << ": " << text.error().Text();
  EXPECT_TRUE(text->starts_with("- ")) << *text;
  EXPECT_TRUE(text->ends_with(" call the plumber\n")) << *text;
  svc.Shutdown();
}

// In a Wayland session the shortcut comes from the desktop's portal (ours, on the private bus);
// the toolkit still draws on the test's X server.
TEST_F(ProgramTest, OnWaylandThePortalsShortcutShowsTheCaptureWindow) {
  ASSERT_TRUE(kUnderDisplay);
  desktop::testing::FakeShortcutPortal portal(0);
  std::string vault = Vault("Notes");
  auto run = Start({vault}, {{"TAVRY_FRONTEND_DIR", ""}, {"WAYLAND_DISPLAY", "wayland-none"}});
  ASSERT_TRUE(Opened(vault));
  ASSERT_TRUE(appshell::testing::WaitFor(
      [&] {
        for (const auto& c : portal.service().Calls()) {
          if (c.method == "BindShortcuts") return true;
        }
        return false;
      },
      30s))
      << run->Err();
  EXPECT_FALSE(Visible("Quick note"));
  portal.Press("quick-capture");
  ASSERT_TRUE(appshell::testing::WaitFor([] { return Visible("Quick note"); }, 30s)) << run->Err();
  run->Signal(SIGTERM);
  ASSERT_EQ(run->Wait(30s), 0) << run->Err();
}

}  // namespace
}  // namespace tavry
