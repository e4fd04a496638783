/*
 * Calls the bound methods by name with JSON arguments and checks both their answers and what the
 * settings then hold. The fixture binds the methods to the test host's service. Within a test the
 * calls build on each other, because a later one reads what an earlier one stored, so their order
 * matters.
 */
#include "tavry/shell/appearance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "i18n/i18n.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"
#include "theme/palette.h"

namespace tavry {
namespace {

using appshell::Json;

class AppearanceTest : public testing::HostTest {
 protected:
  base::Result<Json> Call(const std::string& method, const Json& args = Json::array()) {
    // Bound once per test, at the first call; later calls use the same bindings.
    if (!bound_) {
      BindAppearanceMethods(bindings_, Svc());
      bound_ = true;
    }
    const appshell::Method* m = bindings_.Find(method);
    EXPECT_NE(m, nullptr) << method;
    return (*m)(appshell::CallContext{}, args);
  }

  appshell::Bindings bindings_;
  bool bound_ = false;
};

TEST_F(AppearanceTest, ThemeValuesAreHeldToTheirRanges) {
  // The first row breaks all three values, the next two try numbers just below zero and NaN, and
  // the last two lie at or near the edges of the ranges and come back unchanged.
  struct Case {
    ThemeSetting in, want;
  } cases[] = {
      {{400, "neon", 5}, {260, "system", 1}},
      {{-1, "dark", -0.1}, {260, "dark", 1}},
      {{std::nan(""), "light", std::nan("")}, {260, "light", 1}},
      {{359.5, "system", 2}, {359.5, "system", 2}},
      {{0, "light", 0}, {0, "light", 0}},
  };
  for (const Case& c : cases) {
    ThemeSetting got = HeldTheme(c.in);
    EXPECT_EQ(got.hue, c.want.hue);
    EXPECT_EQ(got.mode, c.want.mode);
    EXPECT_EQ(got.tint, c.want.tint);
  }
  // The outer braces are the argument list, the inner ones the theme record. The dark flag is
  // stored as given although the mode ends as "system".
  ASSERT_TRUE(Call("SetTheme", {{{"hue", 400}, {"mode", "neon"}, {"tint", 5}}, true}).ok());
  AppConfig c = LoadAppConfig();
  EXPECT_EQ(c.theme_hue, 260);
  EXPECT_EQ(c.theme_mode, "system");
  EXPECT_EQ(c.theme_tint, 1);
  EXPECT_TRUE(c.theme_dark);
  EXPECT_EQ(*Call("Theme"), (Json{{"hue", 260.0}, {"mode", "system"}, {"tint", 1.0}}));
  // The dark flag alone picks the palette; the mode is not looked at.
  Json light = *Call("ThemeVodadi", {{{"hue", 260}, {"mode", "dark"}}, false});
  EXPECT_EQ(light, (Json{{"bg", "#f8fbfe"},
                         {"accent", "#2478ff"},
                         {"dark", false},
                         {"overlay", theme::FrameColoursFor(false, 260).overlay}}));
  EXPECT_EQ((*Call("ThemeVodadi", {{{"hue", -5}}, true}))["bg"], "#191e28");
}

TEST_F(AppearanceTest, PreferencesAndTheirStoredForms) {
  EXPECT_EQ(*Call("TextZoom"), 1.0);
  ASSERT_TRUE(Call("SetTextZoom", {10}).ok());
  EXPECT_EQ(LoadAppConfig().text_zoom, 3);
  // Text is not a number, so the zoom drops from 3 to 0.5 instead of staying where it was.
  ASSERT_TRUE(Call("SetTextZoom", {"big"}).ok());
  EXPECT_EQ(*Call("TextZoom"), 0.5);
  ASSERT_TRUE(Call("SetLanguage", {"fr", "fr-FR"}).ok());
  EXPECT_EQ(*Call("Language"), "");
  EXPECT_EQ(LoadAppConfig().system_language, "fr-FR");
  ASSERT_TRUE(Call("SetLanguage", {"de", ""}).ok());
  EXPECT_EQ(i18n::Current(), i18n::Lang::kGerman);
  // German is current from the call before, so English here shows that "system" follows the second
  // argument.
  ASSERT_TRUE(Call("SetLanguage", {"system", "en-GB"}).ok());
  EXPECT_EQ(i18n::Current(), i18n::Lang::kEnglish);
  ASSERT_TRUE(Call("SetPanes", {{{"navCollapsed", true}, {"rightCollapsed", "yes"}}}).ok());
  EXPECT_EQ(*Call("Panes"), (Json{{"navCollapsed", true}, {"rightCollapsed", false}}));
  EXPECT_EQ(*Call("ToolbarSwipeSeen"), false);
  ASSERT_TRUE(Call("SetToolbarSwipeSeen").ok());
  EXPECT_EQ(*Call("ToolbarSwipeSeen"), true);
}

TEST_F(AppearanceTest, TheInsertMenuRemembersFiveEntries) {
  EXPECT_EQ(*Call("SlashMenuSettings"), (Json{{"on", true}, {"recent", Json::array()}}));
  for (const char* e : {"h1", "table", "todo", "code", "quote", "h1"}) {
    ASSERT_TRUE(Call("NoteSlashUsed", {e}).ok());
  }
  EXPECT_EQ(*Call("NoteSlashUsed", {"math:block"}),
            (Json{"math:block", "h1", "quote", "code", "todo"}));
  auto refused = Call("NoteSlashUsed", {"a b"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "not an insert-menu entry: \"a b\"");
  EXPECT_FALSE(Call("NoteSlashUsed", {std::string(65, 'a')}).ok());
  EXPECT_FALSE(Call("NoteSlashUsed", {""}).ok());
  // Holds all six punctuation marks the check allows, along with letters of both cases and a
  // digit.
  EXPECT_TRUE(IsInsertMenuEntry("C++#1.x-y_z:w"));
  ASSERT_TRUE(Call("SetSlashMenuOn", {false}).ok());
  EXPECT_EQ((*Call("SlashMenuSettings"))["on"], false);
}

TEST_F(AppearanceTest, VaultHueAndNodeAddress) {
  // The arguments of these three calls are acceptable in themselves, so the refusal comes from the
  // missing vault alone.
  EXPECT_EQ(Call("VaultHue").error().Text(), app::kNoVaultOpen);
  EXPECT_EQ(Call("SetVaultHue", {30, true}).error().Text(), app::kNoVaultOpen);
  EXPECT_EQ(Call("SetCloudWSPort", {8443}).error().Text(), app::kNoVaultOpen);
  auto bad = Call("SetCloudURL", {"not a host!"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "the cloud node is a host name, with a port if it is not 9443");
  EXPECT_EQ(LoadAppConfig().cloud_url, "");
  // The node address needs no open vault, and the spaces around it are trimmed before it is
  // checked and stored.
  ASSERT_TRUE(Call("SetCloudURL", {"  node.example.org:9000 "}).ok());
  EXPECT_EQ(LoadAppConfig().cloud_url, "node.example.org:9000");

  std::string root = MadeVault("Ideas");
  ASSERT_TRUE(Svc().opening().OpenVault({}, root).ok());
  EXPECT_EQ(*Call("VaultHue"), (Json{{"hue", 260.0}, {"own", false}}));
  ASSERT_TRUE(Call("SetVaultHue", {30, true}).ok());
  EXPECT_EQ(*Call("VaultHue"), (Json{{"hue", 30.0}, {"own", true}}));
  // A hue out of range takes the vault's own hue away: it follows the theme again.
  ASSERT_TRUE(Call("SetVaultHue", {-4, true}).ok());
  EXPECT_EQ(*Call("VaultHue"), (Json{{"hue", 260.0}, {"own", false}}));
  EXPECT_TRUE(LoadAppConfig().vault_hues.empty());
  EXPECT_EQ(ActiveRuntime(Svc())->root, root);
  // No window is active, so id 9 passes, and ActiveRuntime above answered with the primary
  // runtime.
  EXPECT_TRUE(IsActiveView(Svc(), 9));
  // Setting the port needs the coordinator; without this wait the calls below could answer that no
  // vault is open.
  ASSERT_TRUE(Svc().CoordinatorWait({}, std::chrono::seconds(30)).coord != nullptr);
  EXPECT_EQ(Call("SetCloudWSPort", {70000}).error().Text(), "not a port");
  EXPECT_TRUE(Call("SetCloudWSPort", {8443}).ok());
}

}  // namespace
}  // namespace tavry
