// The program's bound methods and events, as the window shell's bridge offers them.

// Calls a bound method; the promise fails with an Error whose message is the service's text.
export function call(method, ...args) {
  return window.tavry.call(method, ...args);
}

// Listens for an event; the listener gets the event's arguments.
export function on(name, fn) {
  return window.tavry.on(name, fn);
}

// Sends an event to the program.
export function emit(name, data) {
  window.tavry.emit(name, data);
}

// An error as the user reads it. A coded error arrives as "[area.code] message": the message is
// shown, the code kept for the page to tell such failures apart.
export function readError(error) {
  const text = String(error && error.message !== undefined ? error.message : error);
  const coded = /^\[([a-z]+\.[a-z-]+)\](?: (.*))?$/s.exec(text);
  if (!coded) return {code: "", message: text};
  return {code: coded[1], message: coded[2] || coded[1]};
}
