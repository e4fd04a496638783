// Where the nodes of a note's local graph stand: the note in the middle, the notes one link away
// on a ring around it, those further out beyond, then a few rounds of pulling linked notes
// together and pushing every pair apart, fitted into the pane. The same graph always lands the
// same way. Pure functions.

const kRounds = 80;

// Positions {rel: [x, y]} inside width by height, `margin` from the edges; `centre` is the open
// note's path.
export function layoutGraph(graph, centre, width, height, margin = 28) {
  const nodes = (graph && graph.nodes) || [];
  const edges = ((graph && graph.edges) || []).filter((e) => e.from !== e.to);
  const n = nodes.length;
  const index = new Map(nodes.map((node, i) => [node.rel, i]));
  const xs = new Float64Array(n), ys = new Float64Array(n);
  const rings = new Map();
  for (const node of nodes) rings.set(node.dist || 0, (rings.get(node.dist || 0) || 0) + 1);
  const placed = new Map();
  nodes.forEach((node, i) => {
    const d = node.rel === centre ? 0 : Math.max(1, node.dist || 1);
    const k = placed.get(d) || 0;
    placed.set(d, k + 1);
    const count = rings.get(node.dist || 0) || 1;
    const angle = (2 * Math.PI * k) / count + d * 0.5;
    xs[i] = d === 0 ? 0 : Math.cos(angle) * d * 100;
    ys[i] = d === 0 ? 0 : Math.sin(angle) * d * 100;
  });
  const links = edges.map((e) => [index.get(e.from), index.get(e.to)]).filter(([a, b]) => a !== undefined && b !== undefined);
  const pinned = index.get(centre);
  for (let round = 0; round < kRounds; round++) {
    const step = 8 * (1 - round / kRounds) + 0.5;
    const fx = new Float64Array(n), fy = new Float64Array(n);
    for (let a = 0; a < n; a++) {
      for (let b = a + 1; b < n; b++) {
        let dx = xs[a] - xs[b], dy = ys[a] - ys[b];
        let d2 = dx * dx + dy * dy;
        if (d2 < 1e-6) {
          dx = (a - b) * 0.01;
          dy = 0.01;
          d2 = dx * dx + dy * dy;
        }
        const f = 4000 / d2;
        const d = Math.sqrt(d2);
        fx[a] += (dx / d) * f;
        fy[a] += (dy / d) * f;
        fx[b] -= (dx / d) * f;
        fy[b] -= (dy / d) * f;
      }
    }
    for (const [a, b] of links) {
      const dx = xs[b] - xs[a], dy = ys[b] - ys[a];
      const d = Math.sqrt(dx * dx + dy * dy) || 1;
      const f = (d - 90) * 0.05;
      fx[a] += (dx / d) * f;
      fy[a] += (dy / d) * f;
      fx[b] -= (dx / d) * f;
      fy[b] -= (dy / d) * f;
    }
    for (let i = 0; i < n; i++) {
      if (i === pinned) continue;
      const len = Math.hypot(fx[i], fy[i]);
      if (len > 0) {
        xs[i] += (fx[i] / len) * Math.min(step, len);
        ys[i] += (fy[i] / len) * Math.min(step, len);
      }
    }
  }
  return fit(nodes, xs, ys, pinned, width, height, margin);
}

// Scales the positions into the pane, the open note kept in its middle.
function fit(nodes, xs, ys, pinned, width, height, margin) {
  const cx = pinned === undefined ? 0 : xs[pinned], cy = pinned === undefined ? 0 : ys[pinned];
  let reach = 1;
  for (let i = 0; i < nodes.length; i++) {
    reach = Math.max(reach, Math.abs(xs[i] - cx) / Math.max(1, width / 2 - margin), Math.abs(ys[i] - cy) / Math.max(1, height / 2 - margin));
  }
  const out = new Map();
  nodes.forEach((node, i) => out.set(node.rel, [width / 2 + (xs[i] - cx) / reach, height / 2 + (ys[i] - cy) / reach]));
  return out;
}

// The nodes in the order the keys walk them: the open note, then nearer before further, each
// distance by title.
export function keyOrder(graph, centre) {
  return [...((graph && graph.nodes) || [])].sort((a, b) => {
    const da = a.rel === centre ? -1 : a.dist || 0, db = b.rel === centre ? -1 : b.dist || 0;
    return da - db || String(a.title || a.rel).localeCompare(String(b.title || b.rel));
  });
}
