// The desktop's tray icon as the program uses it: an image, a tooltip with the same text as its
// label, a click handler and a menu of rows, check-box rows and separators.
//
//   icon.SetImage(png);
//   icon.SetMenu({MenuRow::Item("Quit Tavry", [](bool) { Quit(); })});
//
// Thread safety: implementations allow every method from any thread; the handlers they are given
// are called on a thread of the implementation's, never while it holds a lock of its own.
#ifndef TAVRY_DESKTOP_TRAY_ICON_H_
#define TAVRY_DESKTOP_TRAY_ICON_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavry::desktop {

struct MenuRow {
  enum class Kind { kItem, kCheck, kSeparator };
  Kind kind = Kind::kItem;
  // Shown as given: a mnemonic marker in it is the caller's (see MenuLabel).
  std::string label;
  bool checked = false;  // kCheck only
  // Called with the row's new state (a check box toggles before the call; items get false).
  std::function<void(bool checked)> click;

  static MenuRow Item(std::string label, std::function<void(bool)> click) {
    return {Kind::kItem, std::move(label), false, std::move(click)};
  }
  static MenuRow Check(std::string label, bool checked, std::function<void(bool)> click) {
    return {Kind::kCheck, std::move(label), checked, std::move(click)};
  }
  static MenuRow Separator() { return {Kind::kSeparator, "", false, {}}; }
};

// The label that shows `text` as written: menus read "_" as the mark of an access key, so every
// "_" is doubled.
std::string MenuLabel(const std::string& text);

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // PNG bytes; an image that does not decode leaves the previous one.
  virtual void SetImage(const std::vector<uint8_t>& png) = 0;
  // The tooltip and the label.
  virtual void SetText(const std::string& text) = 0;
  virtual void SetClick(std::function<void()> click) = 0;
  virtual void SetMenu(std::vector<MenuRow> rows) = 0;
};

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_TRAY_ICON_H_
