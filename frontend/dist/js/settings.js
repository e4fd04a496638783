// The settings dialog: the colour scheme and colour of every window, this vault's own colour and
// its daily-notes and templates folders, whether others' cursors are shown, notifications,
// attachments kept, unlinked mentions and usage reports (device_settings.js), the watches of the
// open note and its folder (watch_settings.js), the account (account_settings.js), the
// assistant's endpoints (assist_settings.js), and the interface language. Each change is made at
// once; a refused one is told in the status line and the dialog shows what is stored again.
import {AccountSettings} from "./account_settings.js";
import {AssistSettings} from "./assist_settings.js";
import {call} from "./bridge.js";
import {DeviceSettings} from "./device_settings.js";
import {afterPaint, ms, report} from "./metrics.js";
import {darkFor} from "./theme.js";
import {WatchSettings} from "./watch_settings.js";

const $ = (id) => document.getElementById(id);

export class SettingsDialog {
  // hooks: error(e), recolour(hue, own, mode) after a colour changed, folders() after a folder
  // setting changed, cursorsShown(show) after the cursors setting changed, done() once closed,
  // note() the open note's path ("" for none), openDevices() to show the devices dialog.
  constructor(hooks) {
    this.hooks = hooks;
    this.dialog = $("settings");
    this.dialog.addEventListener("close", () => hooks.done());
    this.assist = new AssistSettings({error: hooks.error});
    $("settings-close").addEventListener("click", () => this.dialog.close());
    const on = (id, fn) => $(id).addEventListener("change", () => this.run(fn));
    this.device = new DeviceSettings((fn) => this.run(fn));
    this.watch = new WatchSettings((fn) => this.run(fn));
    this.account = new AccountSettings({
      run: (fn) => this.run(fn),
      openDevices: () => {
        this.dialog.close();
        hooks.openDevices();
      },
    });
    on("settings-mode", () => this.setTheme());
    on("settings-hue", () => this.setTheme());
    on("settings-vault-own", () => this.setVaultHue());
    on("settings-vault-hue", () => this.setVaultHue());
    on("settings-language", () => call("SetLanguage", $("settings-language").value, navigator.language || ""));
    on("settings-daily-folder", async () => {
      await call("SetDailyFolder", $("settings-daily-folder").value.trim());
      this.hooks.folders();
    });
    on("settings-show-cursors", async () => {
      const show = $("settings-show-cursors").checked;
      await call("SetPresenceSettings", this.presence.publish !== false, show);
      this.presence = {...this.presence, show};
      this.hooks.cursorsShown(show);
    });
    on("settings-templates-folder", async () => {
      await call("SetTemplatesFolder", $("settings-templates-folder").value.trim());
      this.hooks.folders();
    });
  }

  // With `assistant` the focus starts in the assistant's endpoint form.
  async open(since = performance.now(), assistant = false) {
    const asked = performance.now();
    try {
      // The assistant's settings failing to read (a damaged "assist.json") leaves the rest usable.
      await Promise.all([this.read(), this.assist.read().catch((e) => this.hooks.error(e))]);
    } catch (e) {
      this.hooks.error(e);
      return;
    }
    const answered = performance.now();
    // A stored session is checked with the hub, which may be slow or away: the dialog does not
    // wait for it.
    this.account.read().catch((e) => this.hooks.error(e));
    if (!this.dialog.open) this.dialog.showModal();
    if (assistant) this.assist.focusForm();
    else $("settings-mode").focus();
    await afterPaint();
    report(`panel settings ${ms(performance.now() - since)} ms, the call ${ms(answered - asked)} ms`);
  }

  // Shows what is stored.
  async read() {
    const [theme, vaultHue, language, settings, presence] = await Promise.all([
      call("Theme"), call("VaultHue"), call("Language"), call("GetSettings"), call("PresenceSettings"),
      this.device.read(), this.watch.read(this.hooks.note() || ""),
    ]);
    this.presence = presence || {publish: true, show: true};
    $("settings-show-cursors").checked = this.presence.show !== false;
    this.theme = theme || {hue: 260, mode: "system", tint: 1};
    $("settings-mode").value = this.theme.mode || "system";
    $("settings-hue").value = String(Math.round(this.theme.hue));
    $("settings-vault-own").checked = Boolean(vaultHue && vaultHue.own);
    $("settings-vault-hue").value = String(Math.round(vaultHue ? vaultHue.hue : this.theme.hue));
    $("settings-vault-hue").disabled = !$("settings-vault-own").checked;
    $("settings-language").value = language === "en" || language === "de" ? language : "";
    $("settings-daily-folder").value = (settings && settings.dailyNotesFolder) || "";
    $("settings-daily-folder").placeholder = "Daily Notes";
    $("settings-templates-folder").value = (settings && settings.templatesFolder) || "";
  }

  // A change; on failure the dialog shows the stored settings again.
  async run(fn) {
    try {
      await fn();
    } catch (e) {
      this.hooks.error(e);
      await this.read().catch(() => {});
    }
  }

  async setTheme() {
    const mode = $("settings-mode").value;
    const prefs = {hue: Number($("settings-hue").value), mode, tint: this.theme.tint ?? 1};
    await call("SetTheme", prefs, darkFor(mode));
    this.theme = prefs;
    const vaultHue = await call("VaultHue");
    await this.hooks.recolour(vaultHue.hue, vaultHue.own, mode);
  }

  async setVaultHue() {
    const own = $("settings-vault-own").checked;
    $("settings-vault-hue").disabled = !own;
    const hue = own ? Number($("settings-vault-hue").value) : -1;
    await call("SetVaultHue", hue, own);
    await this.hooks.recolour(own ? hue : this.theme.hue, own, this.theme.mode);
  }
}
