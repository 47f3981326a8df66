// Times the npm package's read-out and write-in (the library in WebAssembly,
// in Node.js) against the same calls from C++, as python_bench.py does for
// the Python package.
//
// Reads the workload images that `fdipack_bench --write-images=DIR` writes and
// the Google Benchmark JSON of fdipack_bench's read_out, write_in and
// write_only, times the same operations through the package, and prints one
// row per workload, format and operation: the C++ median, the WebAssembly
// median and their ratio.
//
//     node web_bench.mjs IMAGES_DIR cpp.json [--repetitions 5] [--min-time 0.2]
//
// What is timed, as in C++:
// - read_out: image.codeplug() on an open image;
// - write_in: fdi.create() of a blank image and writeCodeplug(blocks);
// - write_only: writeCodeplug(blocks) alone, the blank made outside the timing.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { load } from "../web/package/fdipack.js";

const WORKLOADS = { medium: [32, 65536], large: [256, 131072] };
const OPS = ["read_out", "write_in", "write_only"];

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { repetitions: { type: "string", default: "5" }, "min-time": { type: "string", default: "0.2" } },
});
const [imagesDir, cppJson] = positionals;
const repetitions = Number(values.repetitions);
const minTime = Number(values["min-time"]);

function cppMedians(path) {
  const scale = { us: 1e-6, ms: 1e-3, ns: 1e-9 };
  const medians = {};
  for (const b of JSON.parse(readFileSync(path, "utf8")).benchmarks) {
    if (b.run_type === "aggregate" && b.aggregate_name !== "median") continue;
    const [op, workload, format] = (b.run_name ?? b.name).split("/");
    medians[`${op}/${workload}/${format}`] = b.real_time * scale[b.time_unit];
  }
  return medians;
}

// The median over repetitions of the mean time of one call; each repetition runs
// for at least minTime seconds. run(n) runs n calls and gives the seconds they took.
function medianTime(run) {
  let n = 1;
  let took;
  for (;;) {
    took = run(n);
    if (took >= minTime) break;
    n = Math.max(n + 1, Math.floor((n * minTime) / Math.max(took, 1e-9) * 1.2));
  }
  const means = [took / n];
  for (let i = 1; i < repetitions; i++) means.push(run(n) / n);
  means.sort((a, b) => a - b);
  return means[Math.floor(means.length / 2)];
}

const seconds = (start) => (performance.now() - start) / 1000;
const fmtTime = (s) => (s >= 0.01 ? `${(s * 1000).toFixed(1)} ms` : `${Math.round(s * 1e6)} us`);

const fdi = await load();
const cpp = cppMedians(cppJson);
console.log("| workload | format | operation | C++ | WebAssembly | WebAssembly / C++ |");
console.log("|---|---|---|---|---|---|");
for (const [workload, [blockCount, blockSize]] of Object.entries(WORKLOADS)) {
  for (const version of ["v2", "v5"]) {
    const path = join(imagesDir, `${workload}-${version}.img`);
    if (!existsSync(path)) continue;
    const raw = new Uint8Array(readFileSync(path));
    const format = `${version}le`;
    const image = fdi.open(raw, { format });
    const blocks = image.codeplug();
    const geometry = { blockCount, blockSize, granularity: 32, format };
    const check = fdi.create(geometry);
    check.writeCodeplug(blocks);
    if (Buffer.compare(check.bytes(), raw) !== 0) throw new Error(`${path}: the WebAssembly write-in does not rebuild the image`);
    check.close();
    const runs = {
      read_out(n) {
        const start = performance.now();
        for (let i = 0; i < n; i++) image.codeplug();
        return seconds(start);
      },
      write_in(n) {
        const start = performance.now();
        for (let i = 0; i < n; i++) {
          const blank = fdi.create(geometry);
          blank.writeCodeplug(blocks);
          blank.close();
        }
        return seconds(start);
      },
      write_only(n) {
        let took = 0;
        for (let i = 0; i < n; i++) {
          const blank = fdi.create(geometry);
          const start = performance.now();
          blank.writeCodeplug(blocks);
          took += seconds(start);
          blank.close();
        }
        return took;
      },
    };
    for (const op of OPS) {
      const ours = medianTime(runs[op]);
      const theirs = cpp[`${op}/${workload}/${version}`];
      const ratio = theirs ? `${(ours / theirs).toFixed(2)}x` : "-";
      console.log(`| ${workload} | ${version} | ${op} | ${theirs ? fmtTime(theirs) : "-"} | ${fmtTime(ours)} | ${ratio} |`);
    }
    image.close();
  }
}
