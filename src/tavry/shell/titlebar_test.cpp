// The header bars of real windows under a private X server, read back from screenshots.
#include "tavry/shell/titlebar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "appshell/window_test_util.h"
#include "theme/palette.h"

namespace tavry {
namespace {

using appshell::Application;
using appshell::AppOptions;
using appshell::ViewId;
using appshell::Window;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

std::string Run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p.get()) != nullptr) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The screenshot's pixel as "#rrggbb".
std::string Pixel(const std::string& png, int x, int y) {
  std::string txt = Run("convert '" + png + "' -crop 1x1+" + std::to_string(x) + "+" +
                        std::to_string(y) + " -depth 8 txt:- | tail -1");
  auto hash = txt.find('#');
  if (hash == std::string::npos || hash + 7 > txt.size()) return "?";
  std::string hex = txt.substr(hash, 7);
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

int Channel(const std::string& hex, int i) {
  return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16);
}

// Equal up to the toolkit's rounding of a gradient's stops.
bool Near(const std::string& got, const theme::Rgb& want) {
  if (got.size() != 7u) return false;
  int w[3] = {want.r, want.g, want.b};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(Channel(got, i) - w[i]) > 2) return false;
  }
  return true;
}

void ExpectNear(const std::string& got, const theme::Rgb& want, const std::string& what) {
  ASSERT_EQ(got.size(), 7u) << what << " " << got;
  int w[3] = {want.r, want.g, want.b};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Channel(got, i), w[i], 2)
        << what << ": " << got << " want " << theme::HexColour(want);
  }
}

// A screenshot of the window, in $TAVRY_SCREENSHOTS to be kept, or else in the test's `scratch`.
std::string Shot(const std::string& scratch, const std::string& title, const std::string& name) {
  const char* kept = std::getenv("TAVRY_SCREENSHOTS");
  std::string png = (kept != nullptr ? std::string(kept) : scratch) + "/" + name + ".png";
  std::string id = Run("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
  EXPECT_FALSE(id.empty()) << title;
  EXPECT_EQ(std::system(("import -window " + id + " '" + png + "'").c_str()), 0);
  return png;
}

TEST(TitlebarTest, TheSheetHasARuleSetPerOwnHue) {
  SetFrameColoursShift(-5);
  ApplyWindowHue(101, true, true, 30);
  ApplyWindowHue(102, true, true, 145);
  ApplyWindowHue(103, false, true, 200);
  std::string sheet = FullTitlebarCss();
  auto count = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = sheet.find(needle); at != std::string::npos; at = sheet.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("headerbar.zov-titlebar {"), 3u);
  EXPECT_EQ(count(" {\n"), 12u);
  EXPECT_EQ(count("window.zov-win-101 headerbar.zov-titlebar:backdrop {"), 1u);
  EXPECT_EQ(count("window.zov-win-103 "), 0u);
  EXPECT_EQ(count("background-image 0ms ease"), 3u);
  theme::Titlebar t = theme::TitlebarFor(true, 145);
  EXPECT_NE(sheet.find("window.zov-win-102 headerbar.zov-titlebar {\n  background: "
                       "linear-gradient(90deg, " +
                       theme::HexColour(t.edge) + " 0%, " + theme::HexColour(t.middle) + " 50%, " +
                       theme::HexColour(t.edge) + " 100%);\n  color: " + theme::HexColour(t.text) +
                       ";\n"),
            std::string::npos)
      << sheet;
  EXPECT_EQ(sheet.rfind("\nheaderbar.zov-titlebar {", 0), 0u);
  // A window painted without a hue of its own loses its rules again.
  ApplyWindowHue(101, false, true, 0);
  ApplyWindowHue(102, false, true, 0);
  EXPECT_EQ(FullTitlebarCss().find("zov-win-"), std::string::npos);
  SetFrameColoursShift(240);
  EXPECT_NE(FullTitlebarCss().find("color 240ms ease"), std::string::npos);
  SetFrameColoursShift(0);
}

TEST(TitlebarTest, TheRendererVariableKeepsAnEarlierValue) {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  ApplyWebKitRenderer();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
  unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  ApplyWebKitRenderer();
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

TEST(TitlebarTest, HeaderBarsWearTheirHuesColours) {
  std::string config = ::testing::TempDir() + "titlebar-" + std::to_string(getpid());
  std::filesystem::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  AppOptions o;
  o.startup = [](Application&) { InstallCustomTitlebar(true, 260); };
  appshell::testing::RunApp(o, [&](Application& app) {
    auto open = [&](const std::string& title, double hue) {
      ViewId id = 0;
      app.RunOnMainWait([&] {
        Window& win = app.NewWindow(appshell::testing::SmallWindow(title, 600, 200));
        PrepareWindowFrameColours(win, hue);
        id = win.id();
      });
      EXPECT_TRUE(appshell::testing::PageReady(app, id));
      return id;
    };
    auto focus = [&](const std::string& title) {
      std::string cmd = "xdotool search --onlyvisible --name '^" + title + "$' windowfocus --sync";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << title;
    };
    // The bar spans the window less the frame's 4 pixels: its edges at x 4 and its middle at 300.
    // A change of focus or theme shows once the toolkit has repainted, after its transition.
    auto expect_bar = [&](const std::string& title, const std::string& shot, bool dark, double hue,
                          bool focused) {
      theme::Titlebar t = theme::TitlebarFor(dark, hue);
      const theme::Rgb edge = focused ? t.edge : t.idle_edge;
      const theme::Rgb middle = focused ? t.middle : t.idle_middle;
      std::string png;
      appshell::testing::WaitFor([&] {
        png = Shot(config, title, shot);
        return Near(Pixel(png, 4, 6), edge) && Near(Pixel(png, 595, 6), edge) &&
               Near(Pixel(png, 300, 6), middle);
      });
      ExpectNear(Pixel(png, 4, 6), edge, shot + " edge");
      ExpectNear(Pixel(png, 595, 6), edge, shot + " right edge");
      ExpectNear(Pixel(png, 300, 6), middle, shot + " middle");
    };
    open("plain", 260);
    focus("plain");
    expect_bar("plain", "titlebar-260-dark", true, 260, true);

    // A window of its own hue wears it; the other, now in the background, shows its idle bar.
    open("own", 30);
    // Without a window manager both would sit at the screen's corner, one hiding the other.
    EXPECT_EQ(std::system("xdotool search --onlyvisible --name '^own$' windowmove --sync 0 300"),
              0);
    focus("own");
    // GTK on X derives the backdrop state from the window manager's focused state; with no window
    // manager here it never comes, so the window GTK knows to be unfocused is marked by hand.
    app.RunOnMainWait([&] {
      for (Window* w : app.Windows()) {
        if (w->Title() != "plain") continue;
        EXPECT_FALSE(w->IsFocused());
        gtk_widget_set_state_flags(GTK_WIDGET(w->NativeHandle()), GTK_STATE_FLAG_BACKDROP, FALSE);
      }
    });
    expect_bar("own", "titlebar-30-dark", true, 30, true);
    expect_bar("plain", "titlebar-260-dark-idle", true, 260, false);

    ApplyNativeTheme(false, 260);
    expect_bar("own", "titlebar-30-light", false, 30, true);
    expect_bar("plain", "titlebar-260-light-idle", false, 260, false);
    app.RunOnMainWait([&] {
      for (Window* w : app.Windows()) {
        if (w->Title() == "plain") {
          gtk_widget_unset_state_flags(GTK_WIDGET(w->NativeHandle()), GTK_STATE_FLAG_BACKDROP);
        }
      }
    });
    focus("plain");
    expect_bar("plain", "titlebar-260-light", false, 260, true);
  });
  std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace tavry
