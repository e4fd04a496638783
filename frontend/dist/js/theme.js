// The page's colours: the vault's hue, light or dark as the settings choose (as the system prefers
// unless they say light or dark). The service solves
// the colours (so the page, the window background and the title bar agree) and paints the native
// title bar to match.
import {call} from "./bridge.js";

const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");
let hue = 260;
let own = false;
let mode = null;  // read from the settings at the first painting

// Whether the page is dark for a colour scheme ("light", "dark" or "system").
export function darkFor(scheme) {
  return scheme === "dark" || (scheme !== "light" && darkQuery.matches);
}

// The colour scheme the settings hold; the page is painted again by applyTheme.
export function setScheme(scheme) {
  mode = scheme || "system";
}

// The hue of the page's address, which the window was opened with; 260 when absent or malformed.
export function addressHue() {
  const value = Number(new URLSearchParams(location.search).get("hue"));
  return Number.isFinite(value) && value >= 0 && value <= 360 ? value : 260;
}

export async function applyTheme(nextHue = hue, nextOwn = own) {
  hue = nextHue;
  own = nextOwn;
  if (mode === null) mode = ((await call("Theme")) || {}).mode || "system";
  const dark = darkFor(mode);
  const colours = await call("ThemeVodadi", {hue}, dark);
  const root = document.documentElement;
  root.style.setProperty("--bg", colours.bg);
  root.style.setProperty("--accent", colours.accent);
  root.toggleAttribute("data-dark", dark);
  await call("PaintVodadi", hue, own, dark, 0);
}

export function followSystem(onError) {
  darkQuery.addEventListener("change", () => {
    if (mode === "system") applyTheme().catch(onError);
  });
}
