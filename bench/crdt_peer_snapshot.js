// Writes to stdout Loro's snapshot of an editing trace typed into a text "text" with one commit
// per transaction, as bench_crdt_peers types it into a note: the bytes whose compressed size the
// benchmark sets beside its own. Run with NODE_PATH naming the folder loro-crdt is installed in.
//   node crdt_peer_snapshot.js TRACE.json.gz > snapshot.bin
'use strict';
const fs = require('fs');
const zlib = require('zlib');
const { LoroDoc } = require('loro-crdt');

const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(process.argv[2])));
const doc = new LoroDoc();
const text = doc.getText('text');
if (trace.startContent) text.insert(0, trace.startContent);
for (const txn of trace.txns) {
  for (const [pos, del, ins] of txn.patches) {
    if (del > 0) text.delete(pos, del);
    if (ins.length > 0) text.insert(pos, ins);
  }
  doc.commit();
}
if (text.toString() !== trace.endContent) {
  process.stderr.write('the snapshot\'s text differs from the trace\'s end\n');
  process.exit(1);
}
process.stdout.write(Buffer.from(doc.export({ mode: 'snapshot' })));
