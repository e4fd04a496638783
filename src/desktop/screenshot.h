// An interactive screenshot through the XDG desktop portal: the portal asks the user what to
// take and answers with a file; the operation waits for that answer, the user's cancel or the
// caller's context.
//
//   auto path = GrabScreenshot({stop, Clock::now() + std::chrono::minutes(5)});
//   if (!path.ok() && base::Is(path.error(), ErrScreenshotCanceled)) ...;
//
// Only the portal's own answer on this request counts.
//
// Thread safety: any thread, also several at once (each waits for its own request). Blocks its
// caller.
#ifndef TAVRY_DESKTOP_SCREENSHOT_H_
#define TAVRY_DESKTOP_SCREENSHOT_H_

#include <string>

#include "base/context.h"
#include "base/result.h"
#include "desktop/portal_request.h"

namespace tavry::desktop {

inline const base::Error ErrScreenshotCanceled = base::Error::New("screenshot canceled");

// The picture's local path; ErrScreenshotCanceled when the user cancelled or the portal failed;
// "the screenshot portal is not available: ..." (no portal, or the call refused); "the portal
// answered with %q, not a file"; the context's error; the bus's error.
base::Result<std::string> GrabScreenshot(const base::Context& ctx);

}  // namespace tavry::desktop

#endif  // TAVRY_DESKTOP_SCREENSHOT_H_
