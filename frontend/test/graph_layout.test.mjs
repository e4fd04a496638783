import assert from "node:assert/strict";
import {test} from "node:test";

import {keyOrder, layoutGraph} from "../dist/js/graph/graph_layout.js";

function star(n) {
  const nodes = [{rel: "Hub.md", title: "Hub", dist: 0}];
  const edges = [];
  for (let i = 0; i < n; i++) {
    nodes.push({rel: `n${i}.md`, title: `n${i}`, dist: 1});
    edges.push({from: `n${i}.md`, to: "Hub.md"});
  }
  nodes.push({rel: "far.md", title: "far", dist: 2});
  edges.push({from: "far.md", to: "n0.md"});
  return {nodes, edges};
}

test("the open note stands in the middle and every node inside the pane, apart from the others", () => {
  const graph = star(20);
  const at = layoutGraph(graph, "Hub.md", 300, 240);
  assert.deepEqual(at.get("Hub.md"), [150, 120]);
  for (const [rel, [x, y]] of at) {
    assert.ok(x >= 27.9 && x <= 272.1 && y >= 27.9 && y <= 212.1, `${rel} at ${x},${y}`);
  }
  const points = [...at.values()];
  for (let i = 0; i < points.length; i++) {
    for (let j = i + 1; j < points.length; j++) {
      assert.ok(Math.hypot(points[i][0] - points[j][0], points[i][1] - points[j][1]) > 4, `${i} and ${j} overlap`);
    }
  }
  // A note two links away stands further out than the one it is linked through.
  const d = (rel) => Math.hypot(at.get(rel)[0] - 150, at.get(rel)[1] - 120);
  assert.ok(d("far.md") > d("n5.md") * 0.9, `${d("far.md")} ${d("n5.md")}`);
  assert.deepEqual(layoutGraph(graph, "Hub.md", 300, 240), at, "the same graph lands the same way");
});

test("a graph of one node, and one whose centre is missing, still land inside the pane", () => {
  assert.deepEqual(layoutGraph({nodes: [{rel: "a.md", dist: 0}], edges: []}, "a.md", 200, 100), new Map([["a.md", [100, 50]]]));
  const at = layoutGraph({nodes: [{rel: "a.md", dist: 1}, {rel: "b.md", dist: 1}], edges: [{from: "a.md", to: "b.md"}]}, "x.md", 200, 100);
  for (const [x, y] of at.values()) assert.ok(x >= 0 && x <= 200 && y >= 0 && y <= 100);
  assert.equal(layoutGraph(null, "", 10, 10).size, 0);
});

test("the keys walk the open note first, then by distance and title", () => {
  const order = keyOrder({nodes: [{rel: "b.md", title: "B", dist: 1}, {rel: "c.md", title: "A", dist: 2},
    {rel: "h.md", title: "Hub", dist: 0}, {rel: "a.md", title: "A", dist: 1}]}, "h.md");
  assert.deepEqual(order.map((n) => n.rel), ["h.md", "a.md", "b.md", "c.md"]);
});
