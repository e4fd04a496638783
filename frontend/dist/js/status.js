// The status line in the top bar: errors as their text, and how the open note stands.
import {readError} from "./bridge.js";

const line = () => document.getElementById("status");

export function showError(error) {
  const {code, message} = readError(error);
  const el = line();
  el.textContent = message;
  el.title = message;
  el.dataset.code = code;
  el.classList.add("error");
}

export function showState(text) {
  const el = line();
  el.textContent = text;
  el.title = "";
  el.dataset.code = "";
  el.classList.remove("error");
}

// Takes an error away once what it told of is settled, unless the line says something newer.
export function clearError(message, text) {
  const el = line();
  if (el.classList.contains("error") && el.textContent === message) showState(text);
}
