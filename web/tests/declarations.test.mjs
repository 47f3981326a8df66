// The package's TypeScript declarations describe what a program calls:
// tests/types/use.mts compiles against them under --strict.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

test("a TypeScript program using the whole surface compiles against fdipack.d.ts", () => {
  const tsc = new URL("../node_modules/typescript/bin/tsc", import.meta.url).pathname;
  const program = new URL("types/use.mts", import.meta.url).pathname;
  const run = spawnSync(process.execPath, [tsc, "--noEmit", "--strict", "--target", "es2022", "--module", "nodenext",
                                           "--moduleResolution", "nodenext", program], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
