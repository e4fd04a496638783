#include "appshell/bridge_script.h"

namespace tavry::appshell {

// Events arrive through __tavryDispatch, which the program calls with the event's name and its
// arguments as a JSON array; it is not enumerable and cannot be replaced by the page.
const char kBridgeScript[] = R"js((() => {
  const channel = window.webkit.messageHandlers.tavry;
  const listeners = new Map();
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const asError = (e) => new Error(typeof e === "string" ? e : (e && e.message) || String(e));
  const api = {
    call(method, ...args) {
      return post({method, args}).then(
          (reply) => (reply === "" ? null : JSON.parse(reply)),
          (e) => { throw asError(e); });
    },
    on(name, fn) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(fn);
      return () => api.off(name, fn);
    },
    off(name, fn) {
      const set = listeners.get(name);
      if (set) set.delete(fn);
    },
    emit(name, data) {
      post({event: name, data: data === undefined ? null : data}).catch(() => {});
    },
  };
  Object.defineProperty(window, "tavry", {value: Object.freeze(api)});
  Object.defineProperty(window, "__tavryDispatch", {
    value: (name, args) => {
      const set = listeners.get(name);
      if (!set) return;
      for (const fn of [...set]) {
        try { fn(...args); } catch (e) { console.error(e); }
      }
    },
  });
})();
)js";

}  // namespace tavry::appshell
