// A small question in a dialog: a name typed into a field, or one of a list of choices (the
// folders a note can move to). Resolves to the answer, or null when cancelled.
const el = (id) => document.getElementById(id);

// `choices`, when given, are offered in a list instead of the text field, `value` chosen first;
// a choice of "" is shown as `emptyLabel`.
export function ask(label, value = "", choices = null, emptyLabel = "") {
  const dialog = el("ask");
  const input = el("ask-input");
  const list = el("ask-folder");
  const field = choices ? list : input;
  el("ask-label").textContent = label;
  el("ask-label").htmlFor = field.id;
  input.hidden = Boolean(choices);
  list.hidden = !choices;
  if (choices) {
    list.replaceChildren(...choices.map((c) => {
      const option = document.createElement("option");
      option.value = c;
      option.textContent = c || emptyLabel;
      return option;
    }));
    list.value = value;
  } else {
    input.value = value;
  }
  return new Promise((resolve) => {
    const onClose = () => {
      dialog.removeEventListener("close", onClose);
      el("ask-cancel").onclick = null;
      field.onkeydown = null;
      resolve(dialog.returnValue === "ok" ? field.value : null);
    };
    dialog.addEventListener("close", onClose);
    el("ask-cancel").onclick = () => dialog.close("cancel");
    // Enter answers at once, in the list as in the field.
    field.onkeydown = (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      dialog.close("ok");
    };
    dialog.returnValue = "cancel";
    dialog.showModal();
    field.focus();
    if (!choices) input.select();
  });
}
