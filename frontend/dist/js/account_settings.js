// The settings dialog's account: the name this person is known by in their vaults, the way to
// their devices and recovery phrase, and the Tavry account at the hub: signed in with a code sent
// by e-mail, signed out, or deleted (asked once). The e-mail code leaves its field once used and
// never reaches the log.
import {call} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

// What the account line says of an `AccountState` answer.
export function accountLine(state) {
  const s = state || {};
  if (s.signedIn) {
    const who = s.email ? `Signed in to your Tavry account as ${s.email}.` : "Signed in to your Tavry account.";
    return s.error ? `${who} The hub cannot be asked now: ${s.error}` : who;
  }
  if (s.error) return `No Tavry account can be used: ${s.error}`;
  return "Not signed in to a Tavry account.";
}

export class AccountSettings {
  // hooks: run(fn) makes one change, showing a refusal and the stored settings again;
  // openDevices() closes the settings and opens the devices dialog.
  constructor({run, openDevices}) {
    this.challenge = "";
    const click = (id, fn) => $(id).addEventListener("click", () => run(fn));
    $("settings-self-name").addEventListener("change", () => run(() => this.setName()));
    $("settings-devices").addEventListener("click", () => openDevices());
    click("settings-account-send", () => this.sendCode());
    click("settings-account-signin", () => this.signIn());
    click("settings-account-signout", async () => {
      await call("AccountSignOut");
      await this.read();
    });
    click("settings-account-delete", () => this.deleteAccount());
    const enter = (id, fn) => $(id).addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      run(fn);
    });
    enter("settings-account-email", () => this.sendCode());
    enter("settings-account-code", () => this.signIn());
  }

  async setName() {
    await call("SetSelfName", $("settings-self-name").value);
    $("settings-self-name").value = (await call("SelfName")) || "";
    report("account name stored");
  }

  async sendCode() {
    const email = $("settings-account-email").value.trim();
    if (!email) throw new Error("type the e-mail address of your account first");
    // Asked again, the hub is told which code this one replaces.
    const answer = await call("AccountSendCode", email, this.challenge);
    this.challenge = String((answer && answer.challenge) || "");
    $("settings-account-code-row").hidden = false;
    const wait = answer && Number.isSafeInteger(answer.resendAfter) ? answer.resendAfter : 30;
    $("settings-account-state").textContent = `A code was sent to ${email}; another can be asked for in ${wait} seconds.`;
    $("settings-account-code").focus();
  }

  async signIn() {
    const code = $("settings-account-code").value.trim();
    $("settings-account-code").value = "";
    await call("AccountSignIn", this.challenge, code);
    this.challenge = "";
    await this.read();
  }

  async deleteAccount() {
    if (!(await confirmStep("Delete your Tavry account at the hub? Your vaults and notes stay on your devices.",
                            "Delete the account"))) return;
    await call("AccountDelete");
    await this.read();
  }

  // Shows the name and the account as they are stored.
  async read() {
    const [name, state] = await Promise.all([call("SelfName"), call("AccountState")]);
    $("settings-self-name").value = name || "";
    const s = state || {};
    $("settings-account-state").textContent = accountLine(s);
    // Without a hub to reach there is nothing to sign in to.
    $("settings-account-out").hidden = Boolean(s.signedIn) || (!s.hub && Boolean(s.error));
    $("settings-account-in").hidden = !s.signedIn;
    if (s.signedIn) $("settings-account-code-row").hidden = true;
    report(`account ${s.signedIn ? "signed in" : "signed out"}${s.error ? ", error" : ""}`);
  }
}
