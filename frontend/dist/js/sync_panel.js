// The vault's sync, as the window shows it: the mark in the top bar follows "sync:state" (the
// service sends the event without the state, the mark asks for it), and the sync panel behind
// the mark tells what the mark means, lists the vault's devices with when each was last heard
// from, and syncs now. The window's focus is told to the service, whose rounds come more often
// while a window of the vault is in front.
import {call, on, readError} from "./bridge.js";
import {el, fillList} from "./dom.js";
import {afterPaint, ms, report} from "./metrics.js";
import {markFor, nodeLine, seenText} from "./sync_mark.js";

const $ = (id) => document.getElementById(id);

// The mark in the top bar. Events that arrive while the state is being asked for are answered by
// one more call once it is back, so a burst costs two calls and the mark ends on the latest state.
export class SyncMark {
  // hooks: error(e); changed(record) after every state painted.
  constructor(button, hooks) {
    this.button = button;
    this.hooks = hooks;
    this.record = null;
    this.asking = false;
    this.again = false;
    this.since = 0;  // when the oldest event not yet painted arrived
  }

  // Follows the vault's state from now on, starting with one read.
  follow() {
    on("sync:state", () => this.moved());
    this.button.hidden = false;
    this.moved();
  }

  moved() {
    if (!this.since) this.since = performance.now();
    if (this.asking) {
      this.again = true;
      return;
    }
    this.read();
  }

  async read() {
    this.asking = true;
    const asked = performance.now();
    let record;
    try {
      record = await call("SyncState");
    } catch (e) {
      this.asking = false;
      this.since = 0;
      this.hooks.error(e);
      return;
    }
    const answered = performance.now();
    this.asking = false;
    if (this.again) {
      this.again = false;
      this.read();
      return;
    }
    this.paint(record);
    const since = this.since;
    this.since = 0;
    await afterPaint();
    const painted = performance.now();
    report(`sync mark ${ms(painted - since)} ms, the call ${ms(answered - asked)} ms, ${markFor(record).state}`);
  }

  paint(record) {
    this.record = record;
    const mark = markFor(record);
    this.button.textContent = mark.label;
    this.button.dataset.state = mark.state;
    this.button.title = [mark.sentence, mark.detail].filter(Boolean).join(" ") + " (Ctrl+Shift+S)";
    this.hooks.changed(record);
  }
}

// The panel behind the mark.
export class SyncPanel {
  // hooks: error(e), done() once closed.
  constructor(dialog, hooks) {
    this.dialog = dialog;
    this.hooks = hooks;
    this.shown = 0;  // which opening the devices' answer belongs to
    dialog.addEventListener("close", () => hooks.done());
    $("sync-close").addEventListener("click", () => dialog.close());
    $("sync-now").addEventListener("click", () => this.syncNow());
  }

  // The mark's state, in the panel's words, whenever it changes.
  stateChanged(record) {
    const mark = markFor(record);
    $("sync-state").textContent = mark.sentence;
    $("sync-state").dataset.state = mark.state;
    $("sync-detail").textContent = mark.detail;
    $("sync-detail").hidden = !mark.detail;
    $("sync-detail").classList.toggle("error", mark.state === "offline");
  }

  open(record) {
    if (record) this.stateChanged(record);
    this.say("");
    if (!this.dialog.open) this.dialog.showModal();
    $("sync-now").focus();
    return this.load();
  }

  // The devices and the node, read afresh.
  async load() {
    const asked = performance.now();
    const ticket = ++this.shown;
    let props;
    try {
      props = await call("VaultProperties");
    } catch (e) {
      this.fail(e);
      return;
    }
    const answered = performance.now();
    if (ticket !== this.shown || !this.dialog.open) return;
    const devices = Array.isArray(props && props.devices) ? props.devices : [];
    this.showDevices(devices);
    $("sync-node").textContent = nodeLine(props);
    await afterPaint();
    report(`panel sync ${ms(performance.now() - asked)} ms, the call ${ms(answered - asked)} ms, ${devices.length} devices`);
  }

  showDevices(devices) {
    const rows = devices.map((d) => {
      const row = el("li", d.isSelf ? "sync-device self" : "sync-device");
      const name = typeof d.name === "string" && d.name ? d.name : "a device";
      row.append(el("span", "sync-device-name", name), el("span", "sync-device-seen", seenText(d)),
                 el("span", "sync-device-platform", typeof d.platform === "string" ? d.platform : ""));
      if (!d.isSelf && typeof d.detail === "string" && d.detail) {
        row.append(el("span", "sync-device-reach", d.detail));
      }
      return row;
    });
    fillList($("sync-devices"), rows, "This vault lists no devices yet.");
  }

  async syncNow() {
    const button = $("sync-now");
    button.disabled = true;
    this.say("Syncing now…");
    try {
      await call("SyncNow");
      this.say("Synced.");
    } catch (e) {
      this.fail(e);
    } finally {
      button.disabled = false;
      if (this.dialog.open) button.focus();
    }
    if (this.dialog.open) await this.load();
  }

  say(text, error = false) {
    $("sync-status").textContent = text;
    $("sync-status").classList.toggle("error", error);
  }

  fail(e) {
    this.say(readError(e).message, true);
  }
}

// The window's focus, told to the service as it changes.
export function followFocus(error) {
  const tell = (focused) => call("SetWindowFocused", focused).catch(error);
  window.addEventListener("focus", () => tell(true));
  window.addEventListener("blur", () => tell(false));
  tell(document.hasFocus());
}
