import assert from "node:assert/strict";
import { createHash } from "node:crypto";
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

test("the manifest's SHA-256 of every block is right whatever the size's tail", () => {
  // Tails of 55, 56 and 63 bytes after whole 64-byte chunks end in one or two padding chunks.
  const sizes = [1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000];
  const blank = fdi.create({ blockCount: 4, format: "v5le" });
  blank.writeCodeplug(sizes.map((size, i) => ({ id: i === 0 ? 0x5452 : 0x4141 + i,
                                                data: Uint8Array.from({ length: size }, (_, k) => (k * 7 + i) & 0xff) })));
  const run = fdi.runTool(["unpack", "radio.img", "-o", "out"], { files: { "radio.img": blank.bytes() }, collect: "out" });
  assert.equal(run.code, 0, run.stderr);
  const manifest = JSON.parse(new TextDecoder().decode(run.files["codeplug.json"]));
  for (const block of manifest.blocks)
    assert.equal(block.sha256, createHash("sha256").update(run.files[block.file]).digest("hex"), `${block.file}, ${block.size} bytes`);
  blank.close();
});
