import assert from "node:assert/strict";
import {test} from "node:test";

import {accountLine} from "../dist/js/account_settings.js";

test("the account line says whether and as whom the person is signed in, and why not", () => {
  const cases = [
    [null, "Not signed in to a Tavry account."],
    [{signedIn: false, email: "", hub: "https://hub.example", error: ""}, "Not signed in to a Tavry account."],
    [{signedIn: true, email: "ana@example.org"}, "Signed in to your Tavry account as ana@example.org."],
    [{signedIn: true, email: "ana@example.org", error: "reaching hub: refused"},
      "Signed in to your Tavry account as ana@example.org. The hub cannot be asked now: reaching hub: refused"],
    [{signedIn: false, error: "this build names no Tavry account hub (set TAVRY_HUB_URL)"},
      "No Tavry account can be used: this build names no Tavry account hub (set TAVRY_HUB_URL)"],
  ];
  for (const [state, want] of cases) assert.equal(accountLine(state), want);
});
