// Questions in a dialog of the page answered by one of its two buttons, and the one question a
// destructive step asks before it runs.
const el = (id) => document.getElementById(id);

// Shows the dialog `id`, its text in `${id}-text` and `yes` as the label of `${id}-yes`; the
// button `focus` ("yes" or "no") has the focus first. Resolves to true only for `${id}-yes`;
// Escape and `${id}-no` answer no.
export function askInDialog(id, text, yes, focus) {
  const dialog = el(id);
  el(`${id}-text`).textContent = text;
  el(`${id}-yes`).textContent = yes;
  const before = document.activeElement;
  return new Promise((resolve) => {
    dialog.returnValue = "no";
    dialog.addEventListener("close", () => {
      // The focus goes back where it was, when that is still there to take it.
      if (before && before.isConnected && !before.disabled && before !== document.body) before.focus();
      resolve(dialog.returnValue === "yes");
    }, {once: true});
    dialog.showModal();
    el(`${id}-${focus}`).focus();
  });
}

// The step's text, the button that does it and "Cancel", which has the focus first so that Enter
// alone never destroys anything.
export function confirmStep(text, yes) {
  return askInDialog("confirm", text, yes, "no");
}
