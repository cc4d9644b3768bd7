// Renders a track source with the page's WebAssembly module in node, as the page's worker
// does: the first FRAMES frames in calls of BLOCK. Usage: node webrender.mjs MODULE SOURCE FRAMES BLOCK
import fs from 'node:fs';
import { OrvexInstance } from '../web/site/orvexmodule.js';

const [modulePath, sourcePath, frames, block] = process.argv.slice(2);
const engine = new OrvexInstance(new WebAssembly.Module(fs.readFileSync(modulePath)));
const loaded = engine.compile(fs.readFileSync(sourcePath, 'utf8'), sourcePath).ok && engine.load().ok;
if (!loaded) {
  console.error(`webrender: ${engine.messages().join(' ')}`);
  process.exit(1);
}
for (let done = 0; done < Number(frames); done += Number(block))
  if (!engine.render(Math.min(Number(block), Number(frames) - done))) process.exit(1);
