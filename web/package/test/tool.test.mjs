import assert from "node:assert/strict";
import { test } from "node:test";

import { load } from "../fdipack.js";
import { FORMATS, damaged, exampleFile, exampleImage, exampleManifest } from "./fixtures.mjs";

const fdi = await load();

for (const format of FORMATS) {
  test(`${format}: the tool unpacks every file the native tool wrote, and packs the image back`, () => {
    const unpacked = fdi.runTool(["unpack", "radio.img", "-o", "radio"],
                                 { files: { "radio.img": exampleImage(format) }, collect: "radio" });
    assert.equal(unpacked.code, 0, unpacked.stderr);
    const manifest = exampleManifest();
    manifest.format = { name: format, version: Number(format[1]), byte_order: format.endsWith("le") ? "little" : "big" };
    assert.deepEqual(Object.keys(unpacked.files).sort(), [...manifest.blocks.map((b) => b.file), "codeplug.json"].sort());
    assert.equal(new TextDecoder().decode(unpacked.files["codeplug.json"]), `${JSON.stringify(manifest, null, 2)}\n`);
    for (const b of manifest.blocks) assert.deepEqual(unpacked.files[b.file], exampleFile(b.file), b.file);

    const files = Object.fromEntries(Object.entries(unpacked.files).map(([name, data]) => [`radio/${name}`, data]));
    const packed = fdi.runTool(["pack", "radio", "-o", "out.img"], { files, collect: "out.img" });
    assert.equal(packed.code, 0, packed.stderr);
    assert.deepEqual(packed.files["out.img"], exampleImage(format));
  });
}

test("the tool's verify --json gives the findings image.verify() gives", () => {
  const { image: bytes } = damaged("v2be", "CH");
  const run = fdi.runTool(["verify", "--json", "radio.img"], { files: { "radio.img": bytes } });
  assert.equal(run.code, 1);
  const doc = JSON.parse(run.stdout);
  const image = fdi.open(bytes);
  assert.deepEqual(doc.findings, image.verify());
  assert.deepEqual(doc.salvage.blocks.map((b) => [b.id, b.status]), image.salvage().blocks.map((b) => [b.name, b.status]));
  image.close();
});

test("the tool's refusals come back as its exit code and message", () => {
  const run = fdi.runTool(["pack", "missing", "-o", "out.img"]);
  assert.equal(run.code, 3);
  assert.match(run.stderr, /^fdipack: error: .*missing/);
  assert.equal(fdi.runTool(["info", "--json"]).code, 2);
});
