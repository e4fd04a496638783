// A small question in a dialog: a name, or a folder picked from the vault's folders. Resolves to
// the answered text, or null when cancelled.
const el = (id) => document.getElementById(id);

export function ask(label, value = "", choices = []) {
  const dialog = el("ask");
  const input = el("ask-input");
  el("ask-label").textContent = label;
  input.value = value;
  const list = el("ask-choices");
  list.replaceChildren(...choices.map((c) => {
    const option = document.createElement("option");
    option.value = c;
    return option;
  }));
  return new Promise((resolve) => {
    const finish = (answer) => {
      dialog.removeEventListener("close", onClose);
      el("ask-cancel").onclick = null;
      resolve(answer);
    };
    const onClose = () => finish(dialog.returnValue === "ok" ? input.value : null);
    dialog.addEventListener("close", onClose);
    el("ask-cancel").onclick = () => dialog.close("cancel");
    dialog.returnValue = "cancel";
    dialog.showModal();
    input.focus();
    input.select();
  });
}
