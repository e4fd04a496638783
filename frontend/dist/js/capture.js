// The quick-capture window's page: Enter saves the text (with any screenshots) into the capture
// vault, Ctrl+Enter saves and opens the note, Escape hides the window. Shift+Enter starts a new
// line.
import {call, on, readError} from "./bridge.js";
import {afterPaint, report} from "./metrics.js";
import {darkFor} from "./theme.js";

const $ = (id) => document.getElementById(id);
const text = $("capture-text");
const status = $("capture-status");
// The screenshots taken since the last capture: what QuickCapture embeds.
let files = [];
let busy = false;

function showStatus(message, error = false) {
  status.textContent = message;
  status.classList.toggle("error", error);
}

async function paint(prefs) {
  const dark = darkFor(((await call("Theme")) || {}).mode || "system");
  const colours = await call("ThemeVodadi", {hue: prefs.hue}, dark);
  document.documentElement.style.setProperty("--bg", colours.bg);
  document.documentElement.style.setProperty("--accent", colours.accent);
  document.documentElement.toggleAttribute("data-dark", dark);
}

async function refresh() {
  const prefs = await call("CapturePrefs");
  const where = prefs.target === "note" ? prefs.noteTitle : "today's daily note";
  $("capture-where").textContent = prefs.vault ? `Into ${where} of ${prefs.vaultName}` : "No vault yet";
  $("capture-shot").hidden = !prefs.screenshots;
  await paint(prefs);
}

function reset() {
  text.value = "";
  files = [];
  $("capture-files").replaceChildren();
  showStatus("");
}

async function capture(open) {
  if (busy) return;
  busy = true;
  try {
    await call(open ? "CaptureOpen" : "QuickCapture", text.value, files);
    reset();
    if (!open) await call("CaptureHide");
  } catch (e) {
    showStatus(readError(e).message, true);
  } finally {
    busy = false;
  }
}

async function screenshot() {
  try {
    const shot = await call("CaptureScreenshot");
    if (!shot.target) return;
    files.push(shot.target);
    const item = document.createElement("li");
    const img = document.createElement("img");
    img.src = shot.url;
    img.alt = "Screenshot";
    item.append(img);
    $("capture-files").append(item);
  } catch (e) {
    showStatus(readError(e).message, true);
  }
}

text.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    call("CaptureHide");
  } else if (e.key === "Enter" && !e.shiftKey) {
    e.preventDefault();
    capture(e.ctrlKey);
  }
});
$("capture-shot").addEventListener("click", screenshot);
on("capture:show", () => {
  text.focus();
  refresh().catch((e) => showStatus(readError(e).message, true));
});
const started = performance.now();
text.focus();
refresh()
  .catch((e) => showStatus(readError(e).message, true))
  .then(afterPaint)
  .then(() => report(`capture page ready in ${(performance.now() - started).toFixed(1)} ms`));
