// The one question a destructive step asks before it runs: the step's text, the button that does
// it and "Cancel", which has the focus first so that Enter alone never destroys anything.
// Resolves to true only for the step's button.
const el = (id) => document.getElementById(id);

export function confirmStep(text, yes) {
  const dialog = el("confirm");
  el("confirm-text").textContent = text;
  el("confirm-yes").textContent = yes;
  return new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "yes"), {once: true});
    dialog.showModal();
    el("confirm-no").focus();
  });
}
