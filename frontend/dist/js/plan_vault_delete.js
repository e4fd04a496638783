// Deleting a plan's vault from its list, by an owner or admin of the plan, without the vault: the
// vault's name to type, as the vault's own deletion asks it, and whether every device removes its
// notes too. The service checks the name again against the plan's register.
import {call, readError} from "./bridge.js";
import {sameName} from "./deletion_words.js";
import {report} from "./metrics.js";

const $ = (id) => document.getElementById(id);

// Asks for `name` of the vault `vault` of plan `org`; resolves to whether it was deleted.
export function askPlanVaultDelete(org, vault, name) {
  const dialog = $("plan-vault-delete");
  const say = (text, error = false) => {
    $("plan-vault-delete-status").textContent = text;
    $("plan-vault-delete-status").classList.toggle("error", error);
  };
  $("plan-vault-delete-title").textContent = `Delete “${name}”`;
  $("plan-vault-delete-label").textContent = `Type the vault's name, “${name}”, to delete it`;
  $("plan-vault-delete-name").value = "";
  $("plan-vault-delete-files").checked = false;
  say("");
  return new Promise((resolve) => {
    let busy = false, deleted = false;
    const confirm = async () => {
      if (busy) return;
      const typed = $("plan-vault-delete-name").value;
      if (!sameName(typed, name)) {
        say("the name typed is not the vault's name", true);
        $("plan-vault-delete-name").select();
        return;
      }
      busy = true;
      say(`Deleting “${name}”…`);
      try {
        await call("DeleteRealmVault", org, vault, typed, $("plan-vault-delete-files").checked);
        deleted = true;
        report("plan vault deleted");
        dialog.close();
      } catch (e) {
        say(readError(e).message, true);
      } finally {
        busy = false;
      }
    };
    const enter = (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      confirm();
    };
    const cancel = (e) => {
      if (busy) e.preventDefault();
    };
    const close = () => dialog.close();
    $("plan-vault-delete-confirm").addEventListener("click", confirm);
    $("plan-vault-delete-name").addEventListener("keydown", enter);
    $("plan-vault-delete-cancel").addEventListener("click", close);
    dialog.addEventListener("cancel", cancel);
    dialog.addEventListener("close", () => {
      $("plan-vault-delete-confirm").removeEventListener("click", confirm);
      $("plan-vault-delete-name").removeEventListener("keydown", enter);
      $("plan-vault-delete-cancel").removeEventListener("click", close);
      dialog.removeEventListener("cancel", cancel);
      resolve(deleted);
    }, {once: true});
    dialog.showModal();
    $("plan-vault-delete-name").focus();
  });
}
