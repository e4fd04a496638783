import assert from "node:assert/strict";
import {test} from "node:test";

import {convert, fieldText, isDay, parseField, sameValue, shownKind, stepDate, stepNumber}
  from "../dist/js/property_value.js";

test("parseField reads a field's text as its kind's value, or says why not", () => {
  const cases = [
    // kind, text, value sent (or the start of the error shown)
    ["text", "  In progress ", {kind: "text", text: "In progress"}],
    ["text", "", {kind: "", text: ""}],
    ["number", "42", {kind: "number", text: "42"}],
    ["number", "-1.5e3", {kind: "number", text: "-1.5e3"}],
    ["number", "1,5", "“1,5” is not a number"],
    ["number", "007", "“007” is not a number"],
    ["date", "2024-03-05", {kind: "date", text: "2024-03-05"}],
    ["date", "2024-02-29", {kind: "date", text: "2024-02-29"}],
    ["date", "2023-02-29", "“2023-02-29” is not a date"],
    ["date", "5.3.2024", "“5.3.2024” is not a date"],
    ["date", " ", {kind: "", text: ""}],
    ["datetime", "2024-03-05T14:30", {kind: "datetime", text: "2024-03-05T14:30"}],
    ["datetime", "2024-03-05 14:30:15+02:00", {kind: "datetime", text: "2024-03-05 14:30:15+02:00"}],
    ["datetime", "2024-03-05 24:00", "“2024-03-05 24:00” is not a date and time"],
    ["link", "Some Note", {kind: "link", text: "Some Note"}],
    ["link", "[[Some Note]]", {kind: "link", text: "Some Note"}],
    ["link", "a]]b", "“a]]b” is not a note's name"],
  ];
  for (const [kind, text, want] of cases) {
    const got = parseField(kind, text);
    if (typeof want === "string") assert.ok(got.error && got.error.startsWith(want), `${kind} ${text}: ${got.error}`);
    else assert.deepEqual(got, {value: want}, `${kind} ${text}`);
  }
  assert.deepEqual(parseField("bool", "", {checked: true}), {value: {kind: "bool", text: "true"}});
  const items = [{kind: "text", text: "a"}, {kind: "list", text: "", items: []}, {kind: "", text: "2"}];
  assert.deepEqual(parseField("list", "", {items}).value.items, [items[0], items[2]]);
});

test("fieldText and shownKind show a value as its field holds it", () => {
  assert.equal(fieldText({kind: "link", text: "[[Home]]"}), "Home");
  assert.equal(fieldText({kind: "list", text: "", items: [{kind: "text", text: "a"}, {kind: "link", text: "[[B]]"}]}), "a, B");
  assert.equal(fieldText(null), "");
  assert.equal(shownKind({kind: "empty", text: ""}), "text");
  assert.equal(shownKind({kind: "colour", text: "red"}), "text");
  assert.equal(shownKind({kind: "date", text: "2024-01-01"}), "date");
});

test("convert changes a value's kind and keeps its words", () => {
  assert.deepEqual(convert({kind: "text", text: "a, b ,,c"}, "list").value.items.map((i) => i.text), ["a", "b", "c"]);
  assert.deepEqual(convert({kind: "list", text: "", items: [{kind: "text", text: "x"}, {kind: "number", text: "2"}]}, "text"),
                   {value: {kind: "text", text: "x, 2"}});
  assert.deepEqual(convert({kind: "text", text: "Yes"}, "bool"), {value: {kind: "bool", text: "true"}});
  assert.deepEqual(convert({kind: "link", text: "[[2024-03-05]]"}, "date"), {value: {kind: "date", text: "2024-03-05"}});
  assert.ok(convert({kind: "text", text: "soon"}, "date").error);
});

test("stepDate and stepNumber move by a day or by one, across month and year ends", () => {
  assert.equal(stepDate("2024-02-28", 1), "2024-02-29");
  assert.equal(stepDate("2023-12-31", 1), "2024-01-01");
  assert.equal(stepDate("2024-03-01", -1), "2024-02-29");
  assert.equal(stepDate("soon", 1), null);
  assert.equal(stepNumber("9", 1), "10");
  assert.equal(stepNumber("-1", 1), "0");
  assert.equal(stepNumber("1.5", 1), null);
  assert.ok(isDay("2000-02-29") && !isDay("1900-02-29") && !isDay("2024-13-01"));
});

test("sameValue compares kind, text and items", () => {
  assert.ok(sameValue({kind: "text", text: "a"}, {kind: "text", text: "a", items: []}));
  assert.ok(!sameValue({kind: "text", text: "1"}, {kind: "number", text: "1"}));
  assert.ok(!sameValue({kind: "list", items: [{kind: "text", text: "a"}]}, {kind: "list", items: []}));
});
