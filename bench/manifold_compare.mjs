// Runs the merge rows of bench_csg with the Manifold library's WebAssembly build (npm package
// manifold-3d, one thread) on the world meshes that bench_csg wrote, and prints per row the time of
// its merges, the result's triangles and its volume. Not part of the build or of CI.
//
// How to run it:
//   mkdir -p /tmp/csg-meshes
//   VEXORIN_BENCH_MESH_DIR=/tmp/csg-meshes build/bench/bench_csg --benchmark_filter='^csg_'
//   mkdir -p /tmp/manifold-cmp && (cd /tmp/manifold-cmp && npm init -y >/dev/null && npm install manifold-3d)
//   NODE_PATH=/tmp/manifold-cmp/node_modules node bench/manifold_compare.mjs /tmp/csg-meshes [repetitions]
//
// Each row's folder holds mesh_<n>.bin files (vertex and triangle counts as 32-bit; x, y, z as 64-bit
// floats; three 32-bit indices per triangle) and steps.json: a list of steps, each the union of its
// bodies minus the union of its holes, or the intersection of its bodies; "previous" names the last
// step's result, and {"previous": true, "turn": [row-major 3 × 3]} that result's float mesh turned
// about the centre of its box. The library takes 32-bit float vertices, so the world's doubles are rounded once.
// A row's time covers what bench_csg's covers: solids built from the meshes, the Booleans, and the
// result's mesh read out.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// manifold-3d lives outside the repository: found through NODE_PATH or the current folder.
async function loadManifold() {
  const require = createRequire(path.join(process.cwd(), 'index.js'));
  const entry = require.resolve('manifold-3d/manifold.js');
  const Module = (await import(pathToFileURL(entry).href)).default;
  const wasm = await Module();
  wasm.setup();
  return wasm;
}

function readMesh(file) {
  const bytes = fs.readFileSync(file);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const vertices = view.getUint32(0, true), triangles = view.getUint32(4, true);
  const points = new Float32Array(3 * vertices);
  for (let i = 0; i < 3 * vertices; ++i) points[i] = view.getFloat64(8 + 8 * i, true);
  const base = 8 + 24 * vertices;
  const indices = new Uint32Array(3 * triangles);
  for (let i = 0; i < 3 * triangles; ++i) indices[i] = view.getUint32(base + 4 * i, true);
  return { points, indices };
}

function runSteps(wasm, steps, meshes) {
  const { Manifold, Mesh } = wasm;
  const made = [];
  const solidOf = (name, previous) => {
    if (name === 'previous') return previous;
    if (typeof name === 'object') {
      // As bench_csg turns its result: the float mesh about the float centre of its box, each point
      // turned in doubles and handed over as a float.
      const mesh = previous.getMesh();
      const n = mesh.numVert, stride = mesh.numProp, p = mesh.vertProperties;
      const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
      for (let v = 0; v < n; ++v) {
        for (let k = 0; k < 3; ++k) {
          lo[k] = Math.min(lo[k], p[stride * v + k]);
          hi[k] = Math.max(hi[k], p[stride * v + k]);
        }
      }
      const c = [0, 1, 2].map((k) => Math.fround((lo[k] + hi[k]) / 2));
      const m = name.turn;
      const points = new Float32Array(3 * n);
      for (let v = 0; v < n; ++v) {
        const l = [0, 1, 2].map((k) => Math.fround(p[stride * v + k] - c[k]));
        for (let r = 0; r < 3; ++r) points[3 * v + r] = m[3 * r] * l[0] + m[3 * r + 1] * l[1] + m[3 * r + 2] * l[2] + c[r];
      }
      const solid = new Manifold(new Mesh({ numProp: 3, vertProperties: points, triVerts: mesh.triVerts }));
      made.push(solid);
      return solid;
    }
    const m = meshes.get(name);
    const solid = new Manifold(new Mesh({ numProp: 3, vertProperties: m.points, triVerts: m.indices }));
    made.push(solid);
    return solid;
  };
  let previous = null;
  for (const step of steps) {
    const bodies = step.bodies.map((n) => solidOf(n, previous));
    const holes = step.holes.map((n) => solidOf(n, previous));
    let result;
    if (step.intersect) {
      result = Manifold.intersection(bodies);
    } else {
      result = bodies.length > 1 ? Manifold.union(bodies) : bodies[0];
      if (holes.length > 0) {
        const cut = holes.length > 1 ? Manifold.union(holes) : holes[0];
        result = Manifold.difference(result, cut);
      }
    }
    made.push(result);
    const mesh = result.getMesh();  // Booleans are deferred: reading the mesh makes the step happen
    previous = result;
    previous.triangles = mesh.numTri;
  }
  const out = { status: previous.status(), triangles: previous.triangles, volume: previous.volume() };
  for (const m of made) m.delete();
  return out;
}

const folder = process.argv[2];
const repetitions = Number(process.argv[3] ?? 5);
if (!folder) {
  console.error('usage: node bench/manifold_compare.mjs <mesh folder> [repetitions]');
  process.exit(2);
}
const wasm = await loadManifold();
console.log('| row | manifold-3d ms (min) | ms (median) | triangles | volume mm³ | status |');
console.log('|---|---|---|---|---|---|');
for (const row of fs.readdirSync(folder).sort()) {
  const dir = path.join(folder, row);
  if (!fs.existsSync(path.join(dir, 'steps.json'))) continue;
  const steps = JSON.parse(fs.readFileSync(path.join(dir, 'steps.json'), 'utf8'));
  const meshes = new Map();
  for (const file of fs.readdirSync(dir)) {
    if (file.endsWith('.bin')) meshes.set(file, readMesh(path.join(dir, file)));
  }
  const times = [];
  let last;
  for (let r = 0; r < repetitions; ++r) {
    const t0 = process.hrtime.bigint();
    last = runSteps(wasm, steps, meshes);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(`| ${row} | ${times[0].toFixed(1)} | ${median.toFixed(1)} | ${last.triangles} | ${last.volume.toFixed(3)} | ${last.status} |`);
}
