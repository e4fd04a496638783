import assert from "node:assert/strict";
import {test} from "node:test";

import {
  addAction, applyOps, arrowAction, between, deleteAction, moveAction, normalizeProp,
  resizeAction, sortedLive, textAction, translatePath,
} from "../dist/js/board/ops.js";
import {BoardSync} from "../dist/js/board/board_sync.js";

const rect = (id, p, z = "i", extra = {}) => ({id, kind: "rect", z, props: {p, s: "100,50", ...extra}});
const boardOf = (...els) => new Map(els.map((e) => [e.id, e]));
// The board after the action, and after the action and its undo.
function roundTrip(board, action) {
  const after = new Map(board);
  applyOps(after, action.ops, 1000);
  const back = new Map(after);
  applyOps(back, action.undo, 2000);
  return {after, back};
}
const propsOf = (board) => [...board.values()].filter((e) => !e.del).map((e) => [e.id, e.props]);

test("order keys fall between their bounds and sort after every key in use", () => {
  for (const [lo, hi, want] of [["", "", "i"], ["a", "b", "ai"], ["", "1", "0i"], ["i", "", "r"], ["z", "", "zi"], ["b", "a", "o"]]) {
    assert.equal(between(lo, hi), want, `${lo} ${hi}`);
  }
  let key = "";
  for (let i = 0; i < 200; i++) {
    const next = between(key, "");
    assert.ok(next > key, `${next} after ${key}`);
    key = next;
  }
  const mid = between("a", "a1");
  assert.ok(mid > "a" && mid < "a1", mid);
});

test("properties are stored in their canonical text", () => {
  for (const [k, v, want] of [["fs", "014.000", "14"], ["p", " 10.456 , 20", "10.46,20"], ["tx", "007", "007"],
    ["x:class", "12.000", "12.000"], ["q", "1,2,3", "1,2,3"], ["fs", "NaN", "NaN"], ["p", "", ""]]) {
    assert.equal(normalizeProp(k, v), want, `${k}=${v}`);
  }
});

test("operations apply as the service applies them", () => {
  const board = boardOf(rect("a", "0,0"));
  const changed = applyOps(board, [
    {op: "set", id: "a", props: {p: "5,5", fill: "#f00"}},
    {op: "set", id: "missing", props: {p: "1,1"}},
    {op: "add", id: "b", kind: "text", z: "j", props: {tx: "hi"}},
    {op: "del", id: "a", at: 77},
    {op: "restore", id: "a"},
    {op: "set", id: "a", props: {fill: ""}},
  ], 5);
  assert.deepEqual([...changed].sort(), ["a", "b"]);
  assert.deepEqual(board.get("a"), {id: "a", kind: "rect", z: "i", props: {p: "5,5", s: "100,50"}});
  assert.deepEqual(board.get("b"), {id: "b", kind: "text", z: "j", props: {tx: "hi"}});
  applyOps(board, [{op: "del", id: "b"}], 99);
  assert.equal(board.get("b").del, 99);
  assert.deepEqual(sortedLive(board).map((e) => e.id), ["a"]);
});

test("a move changes only what moved and the arrows joined to it, and undo puts it back", () => {
  const a = rect("a", "0,0", "a"), b = rect("b", "300,0", "b"), c = rect("c", "0,300", "c");
  const arrow = {id: "ab", kind: "arrow", z: "d", props: {p: "100,25", p2: "300,25", from: "a", to: "b"}};
  const locked = rect("l", "0,600", "e", {lock: "1"});
  const board = boardOf(a, b, c, arrow, locked);
  const action = moveAction(board, ["a", "l"], 0, 100);
  assert.deepEqual(action.ops.map((o) => o.id), ["a", "ab"]);
  const {after, back} = roundTrip(board, action);
  assert.equal(after.get("a").props.p, "0,100");
  assert.equal(after.get("c"), c, "an element that did not move is the very same");
  assert.equal(after.get("l"), locked);
  // The arrow's ends stay on the borders of the two boxes, facing each other anew.
  assert.match(after.get("ab").props.p2, /^300,/);
  assert.notEqual(after.get("ab").props.p, "100,25");
  assert.deepEqual(propsOf(back), propsOf(board));
  // A line moves both its ends; a pen stroke its path.
  const line = {id: "ln", kind: "line", z: "f", props: {p: "0,0", p2: "10,10"}};
  const pen = {id: "pn", kind: "pen", z: "g", props: {d: "M0 0L10 10l5 5"}};
  const moved = roundTrip(boardOf(line, pen), moveAction(boardOf(line, pen), ["ln", "pn"], 1, 2)).after;
  assert.deepEqual(moved.get("ln").props, {p: "1,2", p2: "11,12"});
  assert.equal(moved.get("pn").props.d, "M1 2L11 12l5 5");
});

test("pen paths move by their absolute coordinates only", () => {
  for (const [d, want] of [
    ["m0,0 l10,10", "m1 2l10 10"],
    ["M0 0H10V20Z", "M1 2H11V22Z"],
    ["M0 0A5 5 0 0 1 10 10", "M1 2A5 5 0 0 1 11 12"],
    ["M0 0C1 1 2 2 3 3", "M1 2C2 3 3 4 4 5"],
  ]) assert.equal(translatePath(d, 1, 2), want, d);
});

test("resize, add, arrow, delete and text each undo to the board they started from", () => {
  const board = boardOf(rect("a", "0,0", "a"), rect("b", "300,0", "b"),
    {id: "t", kind: "text", z: "c", props: {p: "0,100", tx: "old", wrap: "o\nld"}});
  const cases = {
    resize: resizeAction(board, "a", {x0: 10, y0: 10, x1: 60, y1: 40}),
    add: addAction(board, "n", "text", {p: "1,2", tx: "new", fill: ""}),
    arrow: arrowAction(board, "ar", "a", "b"),
    delete: deleteAction(board, ["a"], 5),
    text: textAction(board, "t", "new"),
  };
  for (const [name, action] of Object.entries(cases)) {
    assert.ok(action.ops.length, name);
    const {back} = roundTrip(board, action);
    assert.deepEqual(propsOf(back), propsOf(board), name);
  }
  assert.deepEqual(cases.resize.ops[0].props, {p: "10,10", s: "50,30"});
  assert.equal(cases.add.ops[0].z > "c", true, "a new element lies on top");
  assert.deepEqual(cases.add.ops[0].props, {p: "1,2", tx: "new"});
  assert.deepEqual(cases.arrow.ops[0].props.p, "100,25");
  assert.deepEqual(cases.text.ops[0], {op: "set", id: "t", props: {tx: "new", wrap: ""}, base: "old"});
  assert.deepEqual(textAction(board, "t", "old").ops, [], "an unchanged text sends nothing");
  assert.deepEqual(arrowAction(board, "x", "a", "a").ops, [], "no arrow from an element to itself");
});

test("deleting an element takes its arrows with it", () => {
  const board = boardOf(rect("a", "0,0", "a"), rect("b", "300,0", "b"),
    {id: "ab", kind: "arrow", z: "c", props: {p: "0,0", p2: "1,1", from: "a", to: "b"}},
    rect("l", "9,9", "d", {lock: "1"}));
  assert.deepEqual(deleteAction(board, ["b", "l", "gone"], 7).ops,
    [{op: "del", id: "ab", at: 7}, {op: "del", id: "b", at: 7}]);
});

// A service that holds each push until the test answers it.
function service() {
  const s = {pushes: [], reads: [], replaced: [], failures: []};
  s.io = {
    push: (handle, version, ops) => new Promise((resolve, reject) => s.pushes.push({version, ops, resolve, reject})),
    read: () => new Promise((resolve) => s.reads.push(resolve)),
    save: () => Promise.resolve(),
    replaced: (board) => s.replaced.push(board),
    failed: (e) => s.failures.push(e),
  };
  return s;
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

test("pushes go one at a time; what waited goes next against the version answered", async () => {
  const s = service();
  const sync = new BoardSync({handle: "h", version: "v1"}, s.io);
  sync.send([{op: "set", id: "a", props: {p: "1,1"}}]);
  sync.send([{op: "set", id: "a", props: {p: "2,2"}}]);
  sync.send([{op: "del", id: "b"}]);
  assert.equal(s.pushes.length, 1);
  s.pushes[0].resolve({version: "v2", changed: false});
  await settle();
  assert.equal(s.pushes.length, 2);
  assert.equal(s.pushes[1].version, "v2");
  assert.equal(s.pushes[1].ops.length, 2);
  // Another editor's change: the whole board comes back, with what is still waiting on top.
  sync.send([{op: "set", id: "a", props: {fill: "#0f0"}}]);
  s.pushes[1].resolve({version: "v4", changed: true, elements: [{id: "a", kind: "rect", z: "i", props: {p: "9,9"}}]});
  await settle();
  assert.equal(s.replaced.length, 1);
  assert.deepEqual(s.replaced[0].get("a").props, {p: "9,9", fill: "#0f0"});
  s.pushes[2].resolve({version: "v5", changed: false});
  await sync.idle();
  assert.equal(sync.version, "v5");
});

test("a refused push shows the board as the service holds it; a read replaces only a changed board", async () => {
  const s = service();
  const sync = new BoardSync({handle: "h", version: "v1"}, s.io);
  sync.send([{op: "del", id: "a"}]);
  s.pushes[0].reject(new Error("this folder was shared with you to read"));
  await settle();
  assert.equal(s.failures.length, 1);
  s.reads[0]({version: "v1", elements: [{id: "a", kind: "rect", z: "i", props: {}}]});
  await settle();
  assert.equal(s.replaced.length, 1, "the refused deletion is undone on the page");
  sync.refresh();
  s.reads[1]({version: "v1", elements: []});
  await sync.idle();
  assert.equal(s.replaced.length, 1, "the same version is not drawn again");
});
