// The person's devices, pairing a new one and the recovery phrase (recovery.js). On the device in
// use, the "Devices" dialog lists the person's devices and shows a pairing code with how long it
// stays good; once the new device has paired, the code leaves and the dialog names the device. On
// the new device the first-run panel takes the code (or the whole link) and pairs; the vault the
// other device named then opens. The code and the link are one-time secrets: they never reach the
// log, and leave the dialog when it closes or the code is used or runs out.
import {call, on, readError} from "./bridge.js";
import {el, fillList, panelStatus} from "./dom.js";
import {confirmStep} from "./confirm.js";
import {afterPaint, ms, report} from "./metrics.js";
import {deviceName, expiryText, newDevices, pairCodeOf} from "./pair_words.js";
import {RecoveryPanel} from "./recovery.js";
import {seenText} from "./sync_mark.js";
import {askPlainFiles} from "./vaults.js";

const $ = (id) => document.getElementById(id);
const list = (value) => (Array.isArray(value) ? value : []);

export class DevicesDialog {
  // hooks: done() once closed.
  constructor(dialog, hooks) {
    this.say = panelStatus("devices-status").say;
    this.dialog = dialog;
    this.devices = [];
    // The devices listed when the shown code was made; null while no code is shown.
    this.before = null;
    this.expiry = 0;
    this.shown = 0;  // which reading the devices' answer belongs to
    // When the person opened the dialog, until a reading is painted: a change of the person's
    // records arriving meanwhile supersedes the first reading, and the line still tells the open.
    this.askedAt = null;
    this.recovery = new RecoveryPanel(dialog);
    dialog.addEventListener("close", () => {
      this.askedAt = null;
      this.forgetCode();
      hooks.done();
    });
    $("devices-close").addEventListener("click", () => dialog.close());
    $("devices-pair").addEventListener("click", () => this.makeCode());
    $("devices-copy").addEventListener("click", () => this.copy());
    $("devices-list").addEventListener("click", (e) => {
      const button = e.target.closest(".device-remove");
      if (button) this.remove(button.closest(".device"));
    });
    // The new device's pairing edits the person's records here too.
    on("person:changed", () => {
      if (!this.dialog.open) return;
      this.load("changed");
      this.recovery.load();
    });
  }

  open() {
    this.say("");
    if (!this.dialog.open) this.dialog.showModal();
    $("devices-pair").focus();
    this.recovery.say("");
    return Promise.all([this.load("asked"), this.recovery.load()]);
  }

  async load(why) {
    const asked = performance.now();
    if (why === "asked") this.askedAt = asked;
    const ticket = ++this.shown;
    let devices;
    try {
      devices = list(await call("SyncDevices"));
    } catch (e) {
      this.fail(e);
      return;
    }
    const answered = performance.now();
    if (ticket !== this.shown || !this.dialog.open) return;
    this.devices = devices;
    this.draw(devices);
    if (this.before) this.paired(newDevices(this.before, devices));
    const from = this.askedAt ?? asked;
    const said = this.askedAt === null ? why : "asked";
    this.askedAt = null;
    await afterPaint();
    report(`panel devices ${ms(performance.now() - from)} ms, the call ${ms(answered - asked)} ms, ${devices.length} devices, ${said}`);
  }

  draw(devices) {
    const rows = devices.map((d) => {
      const row = el("li", d.isSelf ? "device self" : "device");
      row.dataset.id = String(d.id);
      row.append(el("span", "device-name", deviceName(d)), el("span", "device-seen", seenText(d)),
                 el("span", "device-platform", typeof d.platform === "string" ? d.platform : ""));
      if (!d.isSelf) {
        const remove = el("button", "device-remove", "Remove this device");
        remove.type = "button";
        remove.setAttribute("aria-label", `Remove ${deviceName(d)}`);
        row.append(remove);
      }
      return row;
    });
    fillList($("devices-list"), rows, "Only this device so far.");
  }

  // Another device of this person loses its keys: from its next sync it reaches none of the
  // person's vaults. Asked once; the list is read again after.
  async remove(row) {
    const device = this.devices.find((d) => String(d.id) === row.dataset.id);
    if (!device) return;
    const name = deviceName(device);
    const text = `Remove “${name}”? It stops syncing and loses your vaults the next time it ` +
        "reaches the node.";
    if (!await confirmStep(text, "Remove this device")) {
      row.querySelector(".device-remove")?.focus();
      return;
    }
    this.say(`Removing ${name}…`);
    try {
      await call("RevokeDevice", String(device.id));
      this.say(`${name} is no longer one of your devices.`);
    } catch (e) {
      this.fail(e);
    }
    await this.load("changed");
    $("devices-pair").focus();
  }

  // A device that was not listed when the code was made has paired with it: the code is used.
  paired(arrived) {
    if (!arrived.length) return;
    this.forgetCode();
    this.say(`${arrived.map(deviceName).join(", ")} is now one of your devices.`);
    $("devices-pair").focus();
    report(`pair done, ${this.devices.length} devices`);
  }

  async makeCode() {
    const button = $("devices-pair");
    button.disabled = true;
    const asked = performance.now();
    try {
      const [link, life] = await Promise.all([call("StartPairing"), call("PairingCodeLife")]);
      const answered = performance.now();
      this.before = this.devices.slice();
      this.showCode(String(link), life);
      await afterPaint();
      report(`pair code ${ms(performance.now() - asked)} ms, the call ${ms(answered - asked)} ms`);
    } catch (e) {
      this.fail(e);
    } finally {
      button.disabled = false;
    }
  }

  showCode(link, life) {
    const shownAt = Date.now();
    $("devices-code").textContent = pairCodeOf(link);
    $("devices-link").value = link;
    $("devices-expiry").textContent = expiryText(shownAt, life);
    $("devices-made").hidden = false;
    this.say("On the new device, choose “Pair with my other device” and enter this code.");
    $("devices-copy").focus();
    clearTimeout(this.expiry);
    if (life && Number.isFinite(life.ms) && life.ms > 0) {
      this.expiry = setTimeout(() => {
        this.forgetCode();
        this.say("The code has run out; make a new one to pair a device.");
      }, life.ms);
    }
  }

  // The node keeps a shown code good until it runs out: once the dialog no longer shows it, it is
  // ended there too, so a code seen over a shoulder pairs nothing after the dialog closes.
  forgetCode() {
    clearTimeout(this.expiry);
    const link = $("devices-link").value;
    if (link) call("StopPairing", link).catch(() => {});
    this.before = null;
    $("devices-made").hidden = true;
    $("devices-code").textContent = "";
    $("devices-link").value = "";
    $("devices-expiry").textContent = "";
  }

  async copy() {
    try {
      await call("CopySecret", $("devices-link").value);
      report("pair code copied");
      this.say("The link is copied: paste it on the new device, or type the code there.");
    } catch (e) {
      this.fail(e);
    }
  }

  fail(e) {
    this.say(readError(e).message, true);
  }
}

// The first-run panel's way in for a person who already uses another device.
export class FirstRunPairing {
  // hooks: enter() once the vault the other device named is open.
  constructor(hooks) {
    this.say = panelStatus("pair-status").say;
    this.hooks = hooks;
    $("pair-join").addEventListener("click", () => this.pair());
    $("pair-code").addEventListener("keydown", (e) => {
      if (e.key !== "Enter") return;
      e.preventDefault();
      this.pair();
    });
  }

  // A pairing link that reached the program on a device without a vault: its code is put in
  // the field, to be confirmed by the person.
  offer(link) {
    $("pair-code").value = link;
    $("pair-code").focus();
    this.say("A pairing link was received: choose “Pair” to use it.");
  }

  async pair() {
    const text = $("pair-code").value;
    if (!text.trim()) {
      this.say("Enter the code your other device shows.", true);
      return;
    }
    const button = $("pair-join");
    button.disabled = true;
    this.say("Pairing…");
    const asked = performance.now();
    let info;
    try {
      info = await call("PairDevice", text);
    } catch (e) {
      this.say(readError(e).message, true);
      report(`pair failed ${ms(performance.now() - asked)} ms`);
      return;
    } finally {
      button.disabled = false;
    }
    const answered = performance.now();
    $("pair-code").value = "";
    const name = info && typeof info.name === "string" ? info.name : "";
    report(`pair joined ${ms(answered - asked)} ms, ${info && info.path ? "opening a vault" : "no vault"}`);
    if (info && info.path) {
      this.say(`Paired: opening “${name || "your vault"}”…`);
      await askPlainFiles(this.say);
      await this.hooks.enter();
    } else {
      this.say("Paired. Your other device named no vault to open here: create one, or open one from the vault menu.");
    }
  }
}
