import assert from "node:assert/strict";
import { test } from "node:test";

import { load, FdipackError } from "../fdipack.js";
import { FORMATS, damaged, exampleFile, exampleImage, exampleManifest } from "./fixtures.mjs";

const fdi = await load();
const manifest = exampleManifest();
const expectedBlocks = manifest.blocks.map((b) => ({ name: b.id, data: exampleFile(b.file) }));

test("load gives one instance", async () => {
  assert.equal(await load(), fdi);
});

for (const format of FORMATS) {
  test(`${format}: detected, read out, and written into a new image byte for byte`, () => {
    const bytes = exampleImage(format);
    const image = fdi.open(bytes);
    assert.deepEqual([image.format, image.blockSize, image.blockCount, image.granularity], [format, 65536, 4, 32]);
    assert.match(image.detection, /^detected: /);
    const blocks = image.codeplug();
    assert.deepEqual(blocks.map((b) => [b.name, b.data]), expectedBlocks.map((b) => [b.name, b.data]));
    assert.equal(blocks[0].id, 0x5452);
    assert.deepEqual(image.verify().filter((f) => f.severity !== "notice"), []);

    const blank = fdi.create({ blockCount: 4, blockSize: 65536, granularity: 32, format });
    blank.writeCodeplug(blocks.map(({ name, data }, i) => (i % 2 ? { name, data } : { id: fdi.blockId(name), data })),
                        { codeplugSize: manifest.codeplug_size });
    assert.deepEqual(blank.bytes(), bytes);
    image.close();
    blank.close();
  });
}

test("a named format opens the image in it, or refuses it", () => {
  const image = fdi.open(exampleImage("v2be"), { format: "v2be" });
  assert.equal(image.detection, "given");
  image.close();
  assert.throws(() => fdi.open(exampleImage("v2be"), { format: "v5le" }),
                (e) => e instanceof FdipackError && e.errorId === "RD4005_FDI_FDIFailure");
});

test("failures are FdipackErrors with the identifier and what went wrong", () => {
  const cases = [
    [() => fdi.open(new Uint8Array(0)), "RD4999_FDI_DotFXException", /image: the image is empty/],
    [() => fdi.open(new Uint8Array(100), { label: "radio.img" }), "RD4005_FDI_FDIFailure",
     /^radio\.img: not a valid image in any format .*100 bytes, not a multiple of 65536/],
    [() => fdi.open(exampleImage("v5le"), { format: "v7" }), "RD4999_FDI_DotFXException", /"v7" is not one of v2le/],
    [() => fdi.open("not bytes"), "RD4999_FDI_DotFXException", /bytes: a Uint8Array/],
    [() => fdi.create({ blockSize: 1.5 }), "RD4999_FDI_DotFXException", /blockSize: 1.5 is not a whole number/],
    [() => fdi.create({ format: "v9" }), "RD4999_FDI_DotFXException", /format: "v9"/],
    [() => fdi.blockId("RTX"), "RD4999_FDI_DotFXException", /block name "RTX"/],
    [() => fdi.create().writeCodeplug([{ name: "RT", data: new Uint8Array(400000) }]),
     "RD4202_FDI_CodeplugExceedBlockSize", /codeplugSize 400000 gives each of the 3 flash blocks/],
    [() => fdi.create().writeCodeplug([{ id: 70000, data: new Uint8Array(1) }]), "RD4999_FDI_DotFXException",
     /block 1: id 70000 is not a 16-bit value/],
  ];
  for (const [call, errorId, message] of cases) {
    assert.throws(call, (e) => {
      assert.ok(e instanceof Error && e instanceof fdi.FdipackError, `${e}`);
      assert.equal(e.errorId, errorId, e.message);
      assert.match(e.message, message);
      return true;
    });
  }
});

test("a failed write-in leaves the image as it was", () => {
  const image = fdi.create();
  const before = image.bytes();
  assert.throws(() => image.writeCodeplug([{ name: "RT", data: new Uint8Array(400000) }]), FdipackError);
  assert.deepEqual(image.bytes(), before);
  image.close();
});

test("a closed image refuses every call, and closes twice", () => {
  const image = fdi.open(exampleImage("v5le"));
  image.close();
  image.close();
  for (const call of [() => image.codeplug(), () => image.bytes(), () => image.verify(), () => image.salvage()])
    assert.throws(call, /the image is closed/);
});

test("damage: verify finds it where it is, the salvage says what is lost", () => {
  const { image: bytes, offset } = damaged("v5le", "CT");
  const image = fdi.open(bytes);
  const errors = image.verify().filter((f) => f.severity === "error");
  assert.ok(errors.length > 0);
  assert.ok(errors.some((f) => f.check === "checksum" && Math.abs(f.offset - offset) < 65536), JSON.stringify(errors));
  const salvage = image.salvage();
  const ct = salvage.blocks.find((b) => b.name === "CT");
  assert.notEqual(ct.status, "intact");
  assert.ok(ct.lost.length > 0 && ct.lost[0].reason.length > 0);
  assert.ok(salvage.blocks.filter((b) => b.name !== "CT").every((b) => b.status === "intact"));
  image.close();
});

test("an undamaged image salvages intact", () => {
  const image = fdi.open(exampleImage("v2le"));
  const salvage = image.salvage();
  assert.deepEqual(salvage.blocks.map((b) => [b.name, b.status, b.data]),
                   expectedBlocks.map((b) => [b.name, "intact", b.data]));
  assert.equal(salvage.mapProblem, "");
  image.close();
});

test("the element directory lists every unit of the codeplug, and reads each element's bytes", () => {
  const image = fdi.open(exampleImage("v5le"));
  const elements = image.elements();
  assert.ok(elements.length > 0);
  assert.ok(elements.every((e) => e.fault === null && e.units.length > 0), JSON.stringify(elements[0]));
  assert.deepEqual(elements.map((e) => [e.type, e.id]), [...elements].sort((a, b) => a.type - b.type || a.id - b.id)
    .map((e) => [e.type, e.id]));
  for (const e of elements) assert.equal(image.readElement(e.type, e.id).length, e.size);
  assert.throws(() => image.readElement(0, 60000), (e) => e instanceof FdipackError && /^RD4/.test(e.errorId));
  assert.throws(() => image.readElement(16, 1), /type 16: not 0 to 15/);
  image.close();
});
