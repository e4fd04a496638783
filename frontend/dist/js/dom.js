// Small page helpers shared by the panes.

// A new element of `tag` with the class name and the text, each when given.
export function el(tag, className, text) {
  const n = document.createElement(tag);
  if (className) n.className = className;
  if (text !== undefined) n.textContent = text;
  return n;
}

// A plain button (never a form's submit) with its accessible name and, when given, its action.
export function button(className, text, label, act) {
  const b = el("button", className, text);
  b.type = "button";
  if (label) b.setAttribute("aria-label", label);
  if (act) b.addEventListener("click", act);
  return b;
}

// Scrolls `container` just enough to show `el`, one of its descendants. Unlike scrollIntoView it
// never scrolls the page itself, whose panes must stay where the layout puts them.
export function keepVisible(container, el) {
  const box = container.getBoundingClientRect();
  const item = el.getBoundingClientRect();
  if (item.top < box.top) container.scrollTop -= box.top - item.top;
  else if (item.bottom > box.bottom) container.scrollTop += item.bottom - box.bottom;
}

// Puts the rows into the list; when there are none, one item saying so (`.list-empty`).
export function fillList(list, rows, emptyText) {
  if (!rows.length) {
    const none = document.createElement("li");
    none.className = "list-empty";
    none.textContent = emptyText;
    rows = [none];
  }
  list.replaceChildren(...rows);
}

// An error's text as a panel shows it.
export const errorText = (e) => (e && e.message ? e.message : String(e));

// A panel's status line `id`: say(text, failed) shows a result, or a failure (`.error`);
// run(step, done, failed) runs a call, then says `done` (a text, or a function of the call's
// answer), or on a failure awaits `failed` (when given) and says the failure's text.
export function panelStatus(id) {
  const say = (text, failed = false) => {
    const line = document.getElementById(id);
    line.textContent = text;
    line.classList.toggle("error", failed);
  };
  const run = async (step, done, failed) => {
    try {
      const answer = await step();
      if (done) say(typeof done === "function" ? done(answer) : done);
    } catch (e) {
      if (failed) await failed();
      say(errorText(e), true);
    }
  };
  return {say, run};
}
