// Copying a secret (a recovery phrase, a pairing code, a link that carries a key) to the desktop
// clipboard, marked for clipboard managers as a secret so they keep it out of their history, and
// taking it off again a minute after the last copy unless something else was copied meanwhile.
//
//   auto copied = secretclip::Copy(phrase, [&](const auto& f) { window.RunOnMain(f); });
//   if (!copied.ok()) ShowError(copied.error().Text());
//
// All GTK work runs on the toolkit's main thread through the caller's runner.
//
// Thread safety: Copy may be called from any thread.
#ifndef TAVRY_SECRETCLIP_SECRETCLIP_H_
#define TAVRY_SECRETCLIP_SECRETCLIP_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

extern "C" {
// Puts the text on the default display's clipboard under "text/plain;charset=utf-8", together with
// "x-kde-passwordManagerHint" = "secret", and keeps this module's own reference to that content.
// 0 on success; -1 without a display or when the clipboard refuses (the earlier kept content then
// stays kept). REQUIRES: the toolkit's main thread.
int tavry_secret_copy(const char* text, size_t length);
// Takes the kept content off the clipboard if the clipboard still holds it (anything copied since
// stays), and releases it. REQUIRES: the toolkit's main thread.
void tavry_secret_clear(void);
}

namespace tavry::secretclip {

inline const base::Error ErrRefused =
    base::Error::New("secretclip: the clipboard refused the text");

inline constexpr std::chrono::milliseconds kClearAfter = std::chrono::seconds(60);

// Runs the given function on the toolkit's main thread and returns once it has run.
using MainRunner = std::function<void(const std::function<void()>&)>;

// Copies `text` through `run` and schedules the clearing `clear_after` later, through the same
// runner, which must stay usable until then. Fails with ErrRefused (and schedules nothing) when
// there is no display or the clipboard refuses. A later successful copy cancels every earlier
// clearing, so the delay always counts from the last copy.
base::Result<void> Copy(std::string_view text, const MainRunner& run,
                        std::chrono::milliseconds clear_after = kClearAfter);

}  // namespace tavry::secretclip

#endif  // TAVRY_SECRETCLIP_SECRETCLIP_H_
