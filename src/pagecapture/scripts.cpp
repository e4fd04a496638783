// The two scripts a capture runs in its own world: the settle watch (its comments and blank lines
// left out when it is first asked for) and the keep-scheme script, which is handed on as written.

#include "pagecapture/scripts.h"

#include <string>

#include "base/trim_space.h"

namespace tavry::pagecapture {
namespace {

// Each evaluation reuses the counters kept on window under one key, so the observers are set up by
// the first evaluation in a world and later ones only read them. A mutation is left out when its
// target, or one of the three ancestors above it, is or holds a video or audio element, so a
// running player does not keep the page unsettled. A lazy picture in view counts as pending for
// 1000 ms after it was first seen: "1,12,5,1,0,2400" can turn into "0,12,5,0,0,2400" although the
// picture never arrived.
constexpr std::string_view kSettleWatch =
    R"js(// Answers whether the page has settled, as six numbers joined by ",": 1 while pictures in view
// or fonts are still loading or the document is not complete (else 0), then the mutations and
// finished resources seen so far, the pictures and fonts still pending, and the page's height.
// Plain ES5 in one expression, so that it can be evaluated again and again in its own world.
(function () {
  if (window.top !== window) return "";
  var key = "__tavryCaptureSettle";
  var s = window[key];
  if (!s) {
    s = { mutations: 0, resources: 0, firstSeen: typeof WeakMap === "function" ? new WeakMap() : null };
    Object.defineProperty(window, key, { value: s, enumerable: false });
    var media = function () {
      return document.querySelector("video,audio") !== null;
    };
    var nearMedia = function (node) {
      for (var i = 0; node && i < 4; i++, node = node.parentNode) {
        if (node.querySelector && node.querySelector("video,audio")) return true;
      }
      return false;
    };
    try {
      new MutationObserver(function (records) {
        var hasMedia = media();
        for (var i = 0; i < records.length; i++) {
          if (hasMedia && nearMedia(records[i].target)) continue;
          s.mutations++;
        }
      }).observe(document, { childList: true, characterData: true, subtree: true });
    } catch (e) {}
    try {
      var skipped = { fetch: 1, xmlhttprequest: 1, beacon: 1, video: 1, audio: 1 };
      new PerformanceObserver(function (list) {
        var entries = list.getEntries();
        for (var i = 0; i < entries.length; i++) {
          if (!skipped[entries[i].initiatorType]) s.resources++;
        }
      }).observe({ type: "resource", buffered: true });
    } catch (e) {}
  }
  var now = Date.now();
  var pending = 0;
  var images = document.images;
  var viewHeight = window.innerHeight;
  for (var i = 0; i < images.length; i++) {
    var img = images[i];
    if (img.complete) continue;
    var box = img.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0 || box.top >= viewHeight || box.bottom <= 0) continue;
    if (img.loading === "lazy" && s.firstSeen) {
      var seen = s.firstSeen.get(img);
      if (seen === undefined) {
        seen = now;
        s.firstSeen.set(img, seen);
      }
      if (now - seen > LAZY_GRACE_MS) continue;
    }
    pending++;
  }
  var fonts = 0;
  if (document.fonts && document.fonts.forEach) {
    document.fonts.forEach(function (face) {
      if (face.status === "loading") fonts++;
    });
  }
  var root = document.documentElement;
  var height = Math.max(root ? root.scrollHeight : 0, document.body ? document.body.scrollHeight : 0);
  var busy = pending > 0 || fonts > 0 || document.readyState !== "complete" ? "1" : "0";
  return [busy, s.mutations, s.resources, pending, fonts, height].join(",");
})()
)js";

// The probe element is added after the element list and its values were taken, so it is neither
// written to nor counted. It reads the colour the browser paints behind a page with no background
// of its own. That colour belongs to no element's style, so it is put on the root when both root
// and body are transparent, such as "rgba(0, 0, 0, 0)". If either has a visible background, the
// root is left with the value copied back in the loop.
constexpr std::string_view kKeepScheme =
    R"js(// Keeps the colours of a page shown in a dark scheme when it is printed: every element's computed
// colours are written back onto it as important inline declarations, all read before any is
// written so that styles are computed once. Answers the number of elements (0 for a light page).
(function () {
  if (!window.matchMedia || !window.matchMedia("(prefers-color-scheme: dark)").matches) return 0;
  var props = ["color", "background-color", "background-image", "border-top-color",
    "border-right-color", "border-bottom-color", "border-left-color", "outline-color",
    "text-decoration-color", "column-rule-color", "fill", "stroke", "stop-color", "box-shadow",
    "text-shadow"];
  var elements = document.querySelectorAll("*");
  var values = [];
  for (var i = 0; i < elements.length; i++) {
    var cs = getComputedStyle(elements[i]);
    var row = [];
    for (var j = 0; j < props.length; j++) row.push(cs.getPropertyValue(props[j]));
    values.push(row);
  }
  var probe = document.createElement("div");
  probe.style.cssText = "position:absolute;width:0;height:0;background:Canvas";
  (document.body || document.documentElement).appendChild(probe);
  var canvas = getComputedStyle(probe).backgroundColor;
  probe.parentNode.removeChild(probe);
  for (var k = 0; k < elements.length; k++) {
    for (var p = 0; p < props.length; p++) {
      if (values[k][p]) elements[k].style.setProperty(props[p], values[k][p], "important");
    }
  }
  var invisible = function (c) {
    return !c || c === "transparent" || /^rgba\(.*,\s*0\)$/.test(c);
  };
  var root = document.documentElement;
  var rootBg = getComputedStyle(root).backgroundColor;
  var bodyBg = document.body ? getComputedStyle(document.body).backgroundColor : "";
  if (invisible(rootBg) && invisible(bodyBg) && !invisible(canvas)) {
    root.style.setProperty("background-color", canvas, "important");
  }
  return elements.length;
})()
)js";

// Works line by line on the raw text and drops a line only when it is blank or starts with "//"
// after trimming. A comment behind code on the same line stays, and so must keep its line break. A
// script line inside a string that began with "//" would be dropped too.
std::string StripSettleWatch() {
  std::string out;
  size_t at = 0;
  while (at < kSettleWatch.size()) {
    size_t end = kSettleWatch.find('\n', at);
    // A last line without a line break ends at the end of the text; the step to end + 1 then
    // passes the size and stops the loop.
    if (end == std::string_view::npos) end = kSettleWatch.size();
    std::string_view line = kSettleWatch.substr(at, end - at);
    at = end + 1;
    std::string_view bare = base::TrimSpace(line);
    if (bare.empty() || bare.starts_with("//")) continue;
    // The untrimmed line is copied, so indentation is kept, and the line break is put back so that
    // statements do not run together.
    out.append(line);
    out.push_back('\n');
  }
  // Each search starts again from the front, which ends because the number put in does not contain
  // the name. The sizeof counts the closing zero byte, hence 14 - 1 = 13 characters replaced.
  for (size_t p; (p = out.find("LAZY_GRACE_MS")) != std::string::npos;) {
    out.replace(p, sizeof("LAZY_GRACE_MS") - 1, "1000");
  }
  return out;
}

}  // namespace

// The text is built on the first call, and the language lets one thread build it while others
// wait. It is not deleted, so the reference stays valid until the process ends, even during static
// destruction.
const std::string& SettleScript() {
  static const std::string* script = new std::string(StripSettleWatch());
  return *script;
}

// The view points at a constant with static storage, so it does not expire. The script's leading
// comment lines are part of it.
std::string_view KeepSchemeScript() { return kKeepScheme; }

}  // namespace tavry::pagecapture
