// The settings dialog's parts about what this program does on its own: how it notifies (this
// vault's level, and for every vault whether titles show and whether it notifies while the window
// is in front), which attachments it keeps on this device, whether a note lists the unlinked
// mentions of its title, and whether usage reports are sent. Each change is made at once.
import {call} from "./bridge.js";
import {attachmentDayChoices} from "./import_words.js";

const $ = (id) => document.getElementById(id);

export class DeviceSettings {
  // `run(fn)` makes one change, showing a refusal and the stored settings again.
  constructor(run) {
    const on = (id, fn) => $(id).addEventListener("change", () => run(fn));
    on("settings-notify-level", () => call("SetNotifyLevel", $("settings-notify-level").value));
    for (const id of ["settings-notify-hide-titles", "settings-notify-in-front"]) {
      on(id, () => call("SetNotificationPrefs", $("settings-notify-hide-titles").checked,
                        $("settings-notify-in-front").checked));
    }
    for (const id of ["settings-attach-always", "settings-attach-metered", "settings-attach-days"]) {
      on(id, () => call("SetAttachmentSettings", $("settings-attach-always").checked,
                        $("settings-attach-metered").checked, Number($("settings-attach-days").value)));
    }
    on("settings-unlinked-mentions", () => call("SetUnlinkedMentions", $("settings-unlinked-mentions").checked));
    on("settings-usage-reports", () => call("SetUsageReports", $("settings-usage-reports").checked));
  }

  // Shows what is stored.
  async read() {
    const [level, prefs, attach, mentions, usage] = await Promise.all([
      call("NotifyLevel"), call("NotificationPrefs"), call("AttachmentSettings"),
      call("UnlinkedMentions"), call("UsageReports"),
    ]);
    $("settings-notify-level").value = ["all", "mentions", "off"].includes(level) ? level : "all";
    $("settings-notify-hide-titles").checked = Boolean(prefs && prefs.hideTitles);
    $("settings-notify-in-front").checked = Boolean(prefs && prefs.inFront);
    const a = attach || {};
    $("settings-attach-always").checked = Boolean(a.always);
    $("settings-attach-metered").checked = Boolean(a.prefetchOnMetered);
    const days = $("settings-attach-days");
    days.replaceChildren(...attachmentDayChoices(a.defaultDays, a.days).map((c) => {
      const option = document.createElement("option");
      option.value = String(c.days);
      option.textContent = c.label;
      return option;
    }));
    days.value = String(Number.isSafeInteger(a.days) ? a.days : 0);
    // Plain files keep every attachment beside the notes; "never" is the person's own choice.
    const off = a.evictionOff === "plainfiles";
    days.disabled = off;
    $("settings-attach-hint").textContent = off ?
      "This vault keeps its files as plain files, so none of its attachments is ever taken off this device." : "";
    $("settings-unlinked-mentions").checked = mentions !== false;
    $("settings-usage-reports").checked = usage === true;
  }
}
