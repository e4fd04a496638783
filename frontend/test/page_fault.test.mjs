import assert from "node:assert/strict";
import {test} from "node:test";

import {isPageFault} from "../dist/js/page_fault.js";

test("a ResizeObserver loop notice is no fault; every other error event is", () => {
  const cases = [
    // message, error object, a fault
    ["ResizeObserver loop completed with undelivered notifications.", null, false],
    ["ResizeObserver loop limit exceeded", undefined, false],
    ["TypeError: x is undefined", null, true],
    ["", null, true],
    // A thrown error whose message happens to read the same is the page's own.
    ["ResizeObserver loop limit exceeded", new Error("ResizeObserver loop limit exceeded"), true],
    ["Script error.", null, true],
  ];
  for (const [message, error, fault] of cases) {
    assert.equal(isPageFault(message, error), fault, message);
  }
});
