import assert from "node:assert/strict";
import {test} from "node:test";

import {
  arrowEnds, boxOf, elementAt, fitView, freeSpot, num, parsePair, resized, shownBox, toBoard,
  toScreen, zoomAt,
} from "../dist/js/board/geometry.js";

const rect = (id, p, s, z = "i", extra = {}) => ({id, kind: "rect", z, props: {p, s, ...extra}});

test("numbers and pairs read and write as the board stores them", () => {
  for (const [x, want] of [[12.345, "12.35"], [1.005, "1"], [0.125, "0.13"], [-0.004, "0"], [NaN, "0"],
    [-3.14159, "-3.14"], [100, "100"], [Infinity, "0"]]) {
    assert.equal(num(x), want, String(x));
  }
  assert.deepEqual(parsePair("5"), [0, 0]);
  assert.deepEqual(parsePair("a,3"), [0, 3]);
  assert.deepEqual(parsePair(" 1 , 2 "), [1, 2]);
});

test("each kind's box", () => {
  const cases = [
    [rect("r", "10,20", "100,50"), {x0: 10, y0: 20, x1: 110, y1: 70}],
    [rect("neg", "10,20", "-10,-20"), {x0: 0, y0: 0, x1: 10, y1: 20}],
    [{id: "l", kind: "arrow", props: {p: "50,0", p2: "0,40"}}, {x0: 0, y0: 0, x1: 50, y1: 40}],
    [{id: "pen", kind: "pen", props: {d: "M1e1,5 L-3 4 7"}}, {x0: -3, y0: 4, x1: 10, y1: 5}],
    [{id: "h", kind: "highlight", props: {q: "100,300,50,10 100,200,80,10"}}, {x0: 100, y0: 200, x1: 180, y1: 310}],
    [{id: "t", kind: "text", props: {p: "0,16", s: "120,40"}}, {x0: 0, y0: 0, x1: 120, y1: 40}],
  ];
  for (const [el, want] of cases) assert.deepEqual(boxOf(el), want, el.id);
  assert.equal(boxOf({id: "k", kind: "raw", props: {raw: "<g/>"}}), null);
  // A quarter turn swaps the box's sides about its centre.
  const turned = shownBox(rect("q", "0,0", "100,50", "i", {rot: "90"}));
  assert.deepEqual(Object.fromEntries(Object.entries(turned).map(([k, v]) => [k, Math.round(v * 1e6) / 1e6])),
    {x0: 25, y0: -25, x1: 75, y1: 75});
});

test("the topmost element under a point, thin ones within the tolerance", () => {
  const below = rect("a", "0,0", "100,100", "a");
  const above = rect("b", "50,50", "100,100", "b");
  const line = {id: "c", kind: "line", z: "c", props: {p: "0,200", p2: "200,200"}};
  const sorted = [below, above, line];
  assert.equal(elementAt(sorted, 75, 75).id, "b");
  assert.equal(elementAt(sorted, 25, 25).id, "a");
  assert.equal(elementAt(sorted, 100, 203).id, "c");
  assert.equal(elementAt(sorted, 100, 210), null);
  assert.equal(elementAt(sorted, 300, 300), null);
});

test("zooming keeps the point under the pointer in place, within the zoom's bounds", () => {
  const view = {x: 100, y: 50, zoom: 1};
  const zoomed = zoomAt(view, 2, 200, 100);
  assert.deepEqual(toBoard(zoomed, 200, 100), toBoard(view, 200, 100));
  assert.deepEqual(toScreen(zoomed, ...toBoard(view, 200, 100)), [200, 100]);
  assert.equal(zoomAt(view, 1000, 0, 0).zoom, 8);
  assert.equal(zoomAt(view, 0.0001, 0, 0).zoom, 0.05);
});

test("fitting shows every box and never enlarges past 1", () => {
  const small = fitView([{x0: 0, y0: 0, x1: 100, y1: 100}], 800, 600);
  assert.equal(small.zoom, 1);
  assert.deepEqual(toScreen(small, 50, 50), [400, 300]);
  const large = fitView([{x0: -1000, y0: 0, x1: 1000, y1: 500}, null], 800, 600);
  assert.ok(large.zoom < 0.4);
  const [x0] = toScreen(large, -1000, 0), [x1] = toScreen(large, 1000, 0);
  assert.ok(x0 >= 0 && x1 <= 800, `${x0} ${x1}`);
  assert.deepEqual(fitView([], 800, 600), {x: -400, y: -300, zoom: 1});
});

test("resizing by each kind of handle, never below the smallest side", () => {
  const box = {x0: 0, y0: 0, x1: 100, y1: 50};
  assert.deepEqual(resized(box, "se", 10, 20), {x0: 0, y0: 0, x1: 110, y1: 70});
  assert.deepEqual(resized(box, "nw", 10, 20), {x0: 10, y0: 20, x1: 100, y1: 50});
  assert.deepEqual(resized(box, "n", 99, 100), {x0: 0, y0: 42, x1: 100, y1: 50});
  assert.deepEqual(resized(box, "w", 500, 0), {x0: 92, y0: 0, x1: 100, y1: 50});
});

test("an arrow's ends lie on the borders of the boxes it joins", () => {
  const [a, b] = arrowEnds({x0: 0, y0: 0, x1: 100, y1: 100}, {x0: 300, y0: 0, x1: 400, y1: 100});
  assert.deepEqual(a, [100, 50]);
  assert.deepEqual(b, [300, 50]);
  const [c, d] = arrowEnds({x0: 0, y0: 0, x1: 100, y1: 100}, {x0: 0, y0: 300, x1: 100, y1: 400});
  assert.deepEqual(c, [50, 100]);
  assert.deepEqual(d, [50, 300]);
});

test("a new element goes below the boxes it would cover, within a bounded search", () => {
  const box = (x0, y0, x1, y1) => ({x0, y0, x1, y1});
  assert.deepEqual(freeSpot([], 10, 10, 100, 20), [10, 10]);
  // Clear of a box beside it; below a box it would cover, and below the one under that.
  assert.deepEqual(freeSpot([box(200, 0, 300, 50)], 10, 10, 100, 20), [10, 10]);
  assert.deepEqual(freeSpot([box(0, 0, 100, 50), null, box(0, 70, 100, 120)], 10, 10, 100, 20), [10, 136]);
  // A column of boxes taller than the search: it stops after its tries.
  const column = Array.from({length: 100}, (_, i) => box(0, i * 60, 100, i * 60 + 50));
  assert.deepEqual(freeSpot(column, 10, 0, 100, 20, 16, 3), [10, 3 * 60 + 6]);
});
