// The tray's menu, health judgement, tooltip, face and blink, over an icon that records what it
// is shown.
#include "tavry/shell/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "appicon/appicon.h"
#include "i18n/i18n.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using desktop::MenuRow;

// Stands in for the desktop's icon. The mutex is there because the tray's own tasks, the blinking
// one for example, call the setters while the test thread reads. The getters return copies, so a
// test can compare pictures after the tray has moved on.
class RecordingIcon : public desktop::TrayIcon {
 public:
  void SetImage(const std::vector<uint8_t>& png) override {
    std::lock_guard<std::mutex> lock(mu_);
    images_.push_back(png);
  }
  void SetText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu_);
    text_ = text;
  }
  void SetClick(std::function<void()> click) override { click_ = std::move(click); }
  void SetMenu(std::vector<MenuRow> rows) override {
    std::lock_guard<std::mutex> lock(mu_);
    rows_ = std::move(rows);
  }

  std::vector<std::vector<uint8_t>> Images() {
    std::lock_guard<std::mutex> lock(mu_);
    return images_;
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }
  // "label", "[x] label" for a checked box, "--" for a separator.
  std::vector<std::string> Labels() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<std::string> out;
    for (const MenuRow& r : rows_) {
      if (r.kind == MenuRow::Kind::kSeparator) {
        out.push_back("--");
      } else if (r.kind == MenuRow::Kind::kCheck) {
        out.push_back((r.checked ? "[x] " : "[ ] ") + r.label);
      } else {
        out.push_back(r.label);
      }
    }
    return out;
  }
  // Copies the handler under the lock and calls it after release, since a handler that led back to
  // SetMenu on this thread would otherwise lock mu_ twice. A row past the end throws from at().
  void Click(size_t row) {
    std::function<void(bool)> f;
    {
      std::lock_guard<std::mutex> lock(mu_);
      f = rows_.at(row).click;
    }
    f(false);
  }

  // Public so that a test can play a click on the icon itself, as opposed to one on a menu row.
  std::function<void()> click_;

 private:
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> images_;
  std::string text_;
  std::vector<MenuRow> rows_;
};

Notice MakeNotice(const std::string& kind, const std::string& key, const std::string& note,
                  std::vector<std::string> by) {
  Notice n;
  n.kind = kind;
  n.key = key;
  n.note = note;
  n.by = std::move(by);
  return n;
}

// The key is derived from the note, so mentions of different notes have different keys.
Notice Mention(const std::string& note, const std::string& who) {
  return MakeNotice("mention", "mention:" + note, note, {who});
}

// NoteId('a') is 32 times "a", the one id that the fixture's path_of can turn into a path.
std::string NoteId(char c) { return std::string(32, c); }

// Feeds the tray through callbacks and records what it calls back. SetVaults only swaps the list;
// the tray acts on it at the next Judge, Rebuild or RebuildMenu, so tests call one of these after
// it.
class TrayTest : public testing::Test {
 protected:
  // The language outlives a test, and the tooltip test ends in German, so it is set afresh before
  // each one.
  void SetUp() override { i18n::SetLang(i18n::Lang::kEnglish); }

  // Leaves show_capture unset, so a menu built from these actions has no quick-capture row until a
  // test sets it. The callbacks that touch the recorded lists lock mu_.
  TrayActions Actions() {
    TrayActions a;
    a.app_name = "Tavry";
    a.vaults = [this] {
      std::lock_guard<std::mutex> lock(mu_);
      return vaults_;
    };
    a.show = [this](const std::string& root) {
      std::lock_guard<std::mutex> lock(mu_);
      shown_.push_back(root);
    };
    a.open_note = [this](const std::string& root, const std::string& path) {
      std::lock_guard<std::mutex> lock(mu_);
      opened_.push_back(root + "|" + path);
    };
    a.start_at_login = [] { return true; };
    a.set_start_at_login = [](bool) { return base::Result<void>(); };
    a.health_changed = [this] { ++health_events_; };
    return a;
  }
  void SetVaults(std::vector<TrayVault> v) {
    std::lock_guard<std::mutex> lock(mu_);
    vaults_ = std::move(v);
  }
  // A vault without a given inbox gets an empty one of its own. path_of answers "" for an unknown
  // note, which lets a test click a notice whose note has no path.
  TrayVault Open(const std::string& root, std::shared_ptr<NoticeInbox> inbox = nullptr) {
    TrayVault v;
    v.root = root;
    v.open = true;
    v.inbox = inbox ? inbox : std::make_shared<NoticeInbox>();
    v.path_of = [](const std::string& note) {
      return note == NoteId('a') ? "Plans.md" : std::string();
    };
    return v;
  }
  // With linked false this is the vault that Judge turns unhealthy once the loss has lasted 180 s.
  TrayVault Synced(const std::string& root, bool linked) {
    TrayVault v = Open(root);
    v.uses_node = true;
    v.node_linked = linked;
    return v;
  }

  // Declared before the tray, which calls into them from its tasks.
  std::mutex mu_;
  std::vector<TrayVault> vaults_;
  std::vector<std::string> shown_, opened_;
  std::atomic<int> health_events_{0};
  RecordingIcon icon_;
};

TEST_F(TrayTest, MenuRowsFollowTheOpenVaults) {
  TrayActions foreign = Actions();
  foreign.start_at_login = nullptr;
  foreign.set_start_at_login = nullptr;
  {
    // The scope ends this tray before the next one takes over the same icon.
    Tray tray(icon_, foreign);
    EXPECT_EQ(icon_.Labels(), (std::vector<std::string>{"Open Tavry", "--", "Quit Tavry"}));
  }
  Tray tray(icon_, Actions());
  EXPECT_EQ(icon_.Labels(),
            (std::vector<std::string>{"Open Tavry", "--", "[x] Start when you sign in", "--",
                                      "Quit Tavry"}));
  EXPECT_EQ(icon_.Text(), "Tavry");

  // One vault: still the application's name, then up to three notice rows; a notice of a kind
  // without a banner takes one of the three places and shows nothing.
  auto inbox = std::make_shared<NoticeInbox>();
  // The first three notices take the places: the mystery one shows nothing, Ana_B and x get rows,
  // and Cy, the fourth, is left out. The underscore in Ana_B is doubled because a single one in a
  // menu label marks an access key; the angle brackets stay as typed.
  inbox->Raise({MakeNotice("mystery", "m:1", "", {}), Mention(NoteId('a'), "Ana_B"),
                Mention(NoteId('b'), "<b>x</b>"), Mention(NoteId('c'), "Cy")});
  SetVaults({Open("/v/Notes", inbox)});
  tray.RebuildMenu();
  EXPECT_EQ(icon_.Labels(),
            (std::vector<std::string>{"Open Tavry", "    Ana__B mentioned you",
                                      "    <b>x</b> mentioned you", "--",
                                      "[x] Start when you sign in", "--", "Quit Tavry"}));
  // Row 1 is the note with a path and row 2 the one without, so the second call arrives as
  // "/v/Notes|" with an empty path. Row 0 asks for the application and no vault in particular,
  // hence the empty root.
  icon_.Click(1);
  icon_.Click(2);
  icon_.Click(0);
  EXPECT_EQ(opened_, (std::vector<std::string>{"/v/Notes|Plans.md", "/v/Notes|"}));
  EXPECT_EQ(shown_, (std::vector<std::string>{""}));

  // Two vaults (one still opening): a row per vault by folder name, and the quick-capture row.
  TrayActions capture = Actions();
  bool captured = false;
  capture.show_capture = [&] { captured = true; };
  TrayVault opening;
  opening.root = "/v/my_work";
  SetVaults({Open("/v/Notes", inbox), opening});
  // Building a second tray on the icon replaces the rows of the first, so from here on Labels and
  // Click speak for this one.
  Tray both(icon_, capture);
  EXPECT_EQ(icon_.Labels(),
            (std::vector<std::string>{"Open Notes", "    Ana__B mentioned you",
                                      "    <b>x</b> mentioned you", "Open my__work", "Quick note…",
                                      "--", "[x] Start when you sign in", "--", "Quit Tavry"}));
  // The row is labelled "my__work", but its click must hand over the real root with a single
  // underscore.
  icon_.Click(3);
  icon_.Click(4);
  EXPECT_EQ(shown_.back(), "/v/my_work");
  EXPECT_TRUE(captured);
  icon_.click_();
  EXPECT_EQ(shown_.back(), "");
}

// Judge takes the time as an argument, so minutes pass here without any sleeping. The first
// judgement that sees the link down starts the clock.
TEST_F(TrayTest, NodeLostForThreeMinutesRaisesTheBadge) {
  Tray tray(icon_, Actions());
  const TrayClock::time_point t0{};
  SetVaults({Synced("/v/A", false)});
  tray.Judge(t0);
  tray.Judge(t0 + 179s);
  EXPECT_TRUE(tray.Healthy());
  EXPECT_EQ(health_events_, 0);
  size_t images = icon_.Images().size();

  // The limit itself counts: 179 s is still healthy, 180 s is not. The change shows the new text,
  // exactly one new picture and one health event.
  tray.Judge(t0 + 180s);
  EXPECT_FALSE(tray.Healthy());
  EXPECT_EQ(icon_.Text(), UnhealthyText());
  EXPECT_EQ(icon_.Images().size(), images + 1);
  EXPECT_EQ(icon_.Images().back(), tray.IconBytes(true));
  EXPECT_NE(tray.IconBytes(true), tray.IconBytes(false));
  EXPECT_EQ(health_events_, 1);
  // Still unhealthy is no change, so there is no second event.
  tray.Judge(t0 + 200s);
  EXPECT_EQ(health_events_, 1);

  // One judgement with the link up clears it.
  SetVaults({Synced("/v/A", true)});
  tray.Judge(t0 + 220s);
  EXPECT_TRUE(tray.Healthy());
  EXPECT_EQ(icon_.Images().back(), tray.IconBytes(false));
  EXPECT_EQ(health_events_, 2);

  // Closing the vault forgets its record: the clock starts again when it comes back.
  SetVaults({Synced("/v/A", false)});
  // The link is seen down at 300, the vault is gone at 310 and back at 500. Had the record
  // survived, 500 - 300 = 200 s would already be over the limit; instead the count starts at 500
  // and runs out at 680.
  tray.Judge(t0 + 300s);
  SetVaults({});
  tray.Judge(t0 + 310s);
  SetVaults({Synced("/v/A", false)});
  tray.Judge(t0 + 500s);
  EXPECT_TRUE(tray.Healthy());
  tray.Judge(t0 + 680s);
  EXPECT_FALSE(tray.Healthy());
}

TEST_F(TrayTest, TooltipPutsHealthBeforeLocalModeBeforeUnread) {
  Tray tray(icon_, Actions());
  auto inbox = std::make_shared<NoticeInbox>();
  inbox->Raise({Mention(NoteId('a'), "Ana"), Mention(NoteId('b'), "Bo")});
  TrayVault opening;
  opening.root = "/v/B";
  const TrayClock::time_point t0{};
  struct Case {
    const char* name;
    std::vector<TrayVault> vaults;
    std::string text;
  };
  // Both notices are unread in every case that holds the inbox, so "(2 new)" is missing only where
  // a stronger text wins. A vault still opening is enough to end local mode, as is a synced one.
  std::vector<Case> cases = {
      {"no vault", {}, "Tavry"},
      {"local only", {Open("/v/A", inbox)}, LocalText()},
      {"one still opening", {Open("/v/A", inbox), opening}, "Tavry (2 new)"},
      {"a synced vault", {Synced("/v/C", true), Open("/v/A", inbox)}, "Tavry (2 new)"},
      {"unhealthy beats local", {Synced("/v/C", false), Open("/v/A", inbox)}, UnhealthyText()},
  };
  for (const Case& c : cases) {
    SetVaults(c.vaults);
    tray.Judge(t0);
    // 181 s after the first judgement a lost link is past the limit, while the linked and local
    // vaults stay healthy.
    tray.Judge(t0 + 181s);
    tray.Rebuild();
    EXPECT_EQ(icon_.Text(), c.text) << c.name;
    // Judging an empty list drops the record of /v/C, so no case inherits the health of the one
    // before.
    SetVaults({});
    tray.Judge(t0 + 400s);
  }
  // The language is looked up when the text is built, so a Rebuild is all that a change needs.
  i18n::SetLang(i18n::Lang::kGerman);
  SetVaults({Synced("/v/C", true), Open("/v/A", inbox)});
  tray.Rebuild();
  EXPECT_EQ(icon_.Text(), "Tavry (2 neu)");
}

TEST_F(TrayTest, FaceRendersOnlyWhenItsKeyChanges) {
  Tray tray(icon_, Actions());
  size_t images = icon_.Images().size();
  tray.SetFace({.hue = 120.2, .dark = true});
  EXPECT_EQ(icon_.Images().size(), images + 1);
  std::vector<uint8_t> plain = tray.IconBytes(false);
  EXPECT_EQ(plain, appicon::PNG({.size = 64, .colors = theme::IconFor(true, false, 120.2)}));
  // Hues 120.2 and 119.8 both round to 120, and `own` has no part in the key, so no picture is
  // drawn. The later call keeps hue 120 and changes only `dark`, which does draw one.
  tray.SetFace({.hue = 119.8, .dark = true, .own = true});
  EXPECT_EQ(icon_.Images().size(), images + 1);
  EXPECT_EQ(tray.IconBytes(false), plain);
  tray.SetFace({.hue = 120, .dark = false});
  EXPECT_EQ(icon_.Images().size(), images + 2);
}

TEST_F(TrayTest, ShuttingDownWhileUnhealthyBlinksTheBadgedIcon) {
  Tray tray(icon_, Actions());
  SetVaults({Synced("/v/A", false)});
  tray.Judge(TrayClock::time_point{});
  tray.Judge(TrayClock::time_point{} + 180s);
  ASSERT_FALSE(tray.Healthy());
  size_t before = icon_.Images().size();
  auto started = std::chrono::steady_clock::now();
  tray.BlinkUntilExit();
  // The second call must not start a second task; the count at the end would show it.
  tray.BlinkUntilExit();
  // Long enough for a second blinking task to show itself; the blinks themselves are waited for.
  std::this_thread::sleep_until(started + 1200ms);
  std::vector<std::vector<uint8_t>> images = icon_.Images();
  // Waits up to 3000 times 10 ms, 30 s more, for two pictures on a slow machine, and stops as soon
  // as they are there.
  for (int i = 0; i < 3000 && images.size() < before + 2; ++i) {
    std::this_thread::sleep_for(10ms);
    images = icon_.Images();
  }
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(icon_.Text(), "Tavry is closing…");
  ASSERT_GE(images.size(), before + 2);
  // Hue 260 is the face of a tray that was never given one. The blink starts with the faded
  // picture and then returns to the full badged one.
  theme::IconPalette colours = theme::IconFor(true, false, 260);
  std::vector<uint8_t> faded =
      appicon::PNG({.size = 64, .colors = colours, .badge = true, .fade = 0.75});
  EXPECT_EQ(images[before], faded);
  EXPECT_EQ(images[before + 1], tray.IconBytes(true));
  // Two blinks a second, not two blinking tasks; a loaded machine may sleep past 1.2 s.
  EXPECT_LE(images.size() - before, static_cast<size_t>(elapsed / 500ms) + 2);
}

}  // namespace
}  // namespace tavry
