// The page in Chromium, opened from a file and from a static server: every
// feature on the bundled examples and on a damaged image, against the native
// tool (FDIPACK_TOOL, by default the default preset's build).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { appDir, launchChromium, newPage, serveApp } from "./browser.mjs";
import { readZip, writeZip } from "./zip.mjs";

const root = new URL("../..", import.meta.url).pathname;
const toolPath = process.env.FDIPACK_TOOL ?? join(root, "build/default/tools/fdipack");
const examples = join(root, "examples");
const work = mkdtempSync(join(tmpdir(), "fdipack-page-"));

function tool(args) {
  const run = spawnSync(toolPath, args, { cwd: work, encoding: "utf8" });
  if (run.error) throw run.error;
  return { code: run.status, stdout: run.stdout, stderr: run.stderr };
}
const toolJson = (args) => JSON.parse(tool(args).stdout);
function folderFiles(dir) {
  return Object.fromEntries(readdirSync(dir).sort().map((name) => [name, new Uint8Array(readFileSync(join(dir, name)))]));
}

// The damaged image: one byte of block CH's data flipped where v2be stores it.
function makeDamaged() {
  const image = readFileSync(join(examples, "radio-v2be.img"));
  const data = readFileSync(join(examples, "codeplug", "CH.bin"));
  const at = image.indexOf(data.subarray(0, 64));
  image[at + 10] ^= 0xff;
  const path = join(work, "damaged.img");
  writeFileSync(path, image);
  return path;
}

const hex = (n) => `0x${n.toString(16).toUpperCase().padStart(8, "0")}`;
const findingRows = (doc) => doc.findings.map((f) => [f.severity, hex(f.offset), f.check, f.message]);
function salvageRows(salvage) {
  const rows = [];
  for (const b of salvage.blocks) {
    const lost = b.lost.reduce((n, l) => n + l[1] - l[0], 0);
    const why = (l) => `bytes ${l[0]} to ${l[1]}: ${l[2]}`;
    rows.push([b.id, b.status + (b.found_without_map ? " (without the map)" : ""), String(b.size),
               lost === 0 && b.lost.length === 0 ? "" : String(lost), b.lost.length ? why(b.lost[0]) : ""]);
    for (const l of b.lost.slice(1)) rows.push(["", "", "", "", why(l)]);
  }
  return rows;
}

const tableRows = (page, id) =>
  page.$$eval(`#${id} tbody tr`, (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

let chromium;
let server;
before(async () => {
  chromium = await launchChromium();
  server = await serveApp();
});
after(async () => {
  await chromium?.close();
  await server?.close();
  rmSync(work, { recursive: true, force: true });
});

async function openPage(url) {
  const page = await newPage(chromium, work);
  await page.goto(url);
  return page;
}

async function openImage(page, path) {
  await page.$eval("#image-view", (e) => { e.hidden = true; });
  await (await page.$("#image-file")).uploadFile(path);
  await page.waitForFunction(() => !document.getElementById("image-view").hidden ||
                                   document.getElementById("open-error").textContent, { timeout: 60000 });
  assert.equal(await text(page, "#open-error"), "");
}

async function rebuildFrom(page, zipPath, { acceptDamage = false } = {}) {
  await page.$eval("#pack-accept-damage", (e, v) => { e.checked = v; }, acceptDamage);
  await page.$eval("#pack-source", (e) => { e.textContent = ""; });
  await page.$eval("#pack-error", (e) => { e.textContent = ""; });
  await (await page.$("#zip-file")).uploadFile(zipPath);
  await page.waitForFunction(() => document.getElementById("pack-source").textContent.includes("ready") ||
                                   document.getElementById("pack-error").textContent);
  assert.equal(await text(page, "#pack-error"), "");
}

function assertOwnOrigin(page, origin) {
  for (const url of page.requests) assert.ok(url.startsWith(origin) || url.startsWith("blob:"), `a request outside the page: ${url}`);
  assert.deepEqual(page.errors, []);
}

const origins = [
  ["file://", () => `file://${appDir}/index.html`, "file://"],
  ["a static server on 127.0.0.1", () => server.url, "http://127.0.0.1:"],
];

for (const [where, url, origin] of origins) {
  describe(`the page from ${where}`, () => {
    for (const format of ["v2le", "v2be", "v5le", "v5be"]) {
      test(`${format}: geometry, map, codeplug, verify; its zip is unpack's, its rebuild pack's`, async () => {
        const imagePath = join(examples, `radio-${format}.img`);
        const page = await openPage(url());
        await openImage(page, imagePath);
        const info = toolJson(["info", "--json", imagePath]);
        const geometry = await text(page, "#geometry");
        assert.ok(geometry.includes(`${info.format.name} (version`) && geometry.includes(info.detection.how), geometry);
        assert.equal(await page.$$eval("#map-figure .map-block", (e) => e.length), info.geometry.block_count);
        assert.equal((await tableRows(page, "codeplug")).length, 12);
        const elements = await tableRows(page, "elements");
        assert.equal(elements.length, info.elements.count);
        assert.ok(elements.every((cells) => cells[0] === "0" && cells[5] === ""), JSON.stringify(elements));
        await page.click(`[aria-label="hex view of element 0/${elements[0][1]}"]`);
        await page.waitForFunction((t) => document.getElementById("hex-title").textContent.startsWith(t), {},
                                   `Element 0/${elements[0][1]} (${elements[0][2]}): ${elements[0][3]} bytes`);
        assert.deepEqual(await tableRows(page, "findings"), findingRows(toolJson(["verify", "--json", imagePath])));

        const zip = await page.download(() => page.click("#export-zip"));
        const unpacked = join(work, `${format}-unpacked`);
        rmSync(unpacked, { recursive: true, force: true });
        assert.equal(tool(["unpack", imagePath, "-o", unpacked]).code, 0);
        const fromPage = readZip(zip.bytes);
        const want = Object.fromEntries(Object.entries(folderFiles(unpacked)).map(([n, d]) => [`radio-${format}/${n}`, d]));
        assert.deepEqual(fromPage, want);

        const block = await page.download(() => page.click('[aria-label="download block CT"]'));
        assert.deepEqual([block.name, block.bytes], ["CT.bin", want[`radio-${format}/CT.bin`]]);

        const zipPath = join(work, `${format}.zip`);
        writeFileSync(zipPath, writeZip(want));
        await rebuildFrom(page, zipPath);
        const built = await page.download(() => page.click("#pack-build"));
        const packed = join(work, `${format}-packed.img`);
        assert.equal(tool(["pack", unpacked, "-o", packed, "--force"]).code, 0);
        assert.deepEqual(built.bytes, new Uint8Array(readFileSync(packed)));

        // The folder itself, chosen instead of its zip, builds the same image.
        await (await page.$("#folder-input")).uploadFile(unpacked);
        await page.waitForFunction(() => /ready/.test(document.getElementById("pack-source").textContent));
        const fromFolder = await page.download(() => page.click("#pack-build"));
        assert.deepEqual(fromFolder.bytes, built.bytes);
        assertOwnOrigin(page, origin);
        await page.close();
      });
    }

    test("a damaged image: findings, damaged block, salvage table, salvage export, pack's refusal", async () => {
      const damaged = makeDamaged();
      const page = await openPage(url());
      await openImage(page, damaged);
      const verify = tool(["verify", "--json", damaged]);
      assert.equal(verify.code, 1);
      const doc = JSON.parse(verify.stdout);
      assert.deepEqual(await tableRows(page, "findings"), findingRows(doc));
      assert.deepEqual(await tableRows(page, "salvage"), salvageRows(doc.salvage));
      assert.deepEqual(await page.$$eval("#salvage-problems li", (e) => e.map((li) => li.textContent)), doc.salvage.problems);
      const damagedBlocks = await page.$$eval("#block-table tbody tr", (rows) =>
        rows.filter((r) => r.cells[4].textContent === "damaged").map((r) => Number(r.cells[0].textContent)));
      const expected = [...new Set(doc.findings.filter((f) => f.severity === "error").map((f) => Math.floor(f.offset / 65536)))];
      assert.deepEqual(damagedBlocks, expected);
      assert.ok(await page.$$eval("#map-figure .map-block", (e) => e.some((r) => /damaged/.test(r.getAttribute("aria-label")))));

      // A plain export refuses, as unpack does, naming the page's control.
      await page.click("#export-zip");
      await page.waitForFunction(() => document.getElementById("export-error").textContent);
      assert.match(await text(page, "#export-error"), /“Unpack a damaged codeplug anyway”/);

      await page.click("#export-salvage");
      const zip = await page.download(() => page.click("#export-zip"));
      const salvaged = join(work, "salvaged");
      rmSync(salvaged, { recursive: true, force: true });
      assert.equal(tool(["unpack", damaged, "-o", salvaged, "--salvage"]).code, 1);
      const want = Object.fromEntries(Object.entries(folderFiles(salvaged)).map(([n, d]) => [`damaged/${n}`, d]));
      assert.deepEqual(readZip(zip.bytes), want);

      const zipPath = join(work, "salvaged.zip");
      writeFileSync(zipPath, writeZip(want));
      await rebuildFrom(page, zipPath);
      await page.click("#pack-build");
      await page.waitForFunction(() => document.getElementById("pack-error").textContent);
      const refusal = tool(["pack", salvaged, "-o", join(work, "refused.img")]);
      assert.equal(refusal.code, 2);
      const message = refusal.stderr.trim().replace(/^fdipack: error: /, "").replace(`${salvaged}: `, "salvaged: ");
      assert.equal(await text(page, "#pack-error"), message.replace("pack --accept-damage", "ticking “Accept damage”"));

      await rebuildFrom(page, zipPath, { acceptDamage: true });
      const built = await page.download(() => page.click("#pack-build"));
      const packed = join(work, "salvaged.img");
      assert.equal(tool(["pack", salvaged, "-o", packed, "--accept-damage", "--force"]).code, 0);
      assert.deepEqual(built.bytes, new Uint8Array(readFileSync(packed)));
      assertOwnOrigin(page, origin);
      await page.close();
    });
  });
}

test("the page refuses what the tool refuses, with its message, naming the page's controls", async () => {
  const page = await openPage(`file://${appDir}/index.html`);
  const notImage = join(work, "-notes.txt");
  writeFileSync(notImage, "not an image");
  await (await page.$("#image-file")).uploadFile(notImage);
  await page.waitForFunction(() => document.getElementById("open-error").textContent);
  const info = tool(["info", "--", notImage]);
  assert.equal(info.code, 4);
  assert.equal(await text(page, "#open-error"),
               info.stderr.trim().replace(/^fdipack: error: /, "").replace(`${notImage}: `, "_-notes.txt: "));
  assert.equal(await page.$eval("#image-view", (e) => e.hidden), true);

  const codeplug = folderFiles(join(examples, "codeplug"));
  const bomb = writeZip({ "codeplug.json": codeplug["codeplug.json"], "RT.bin": new Uint8Array(100000) });
  // The entry claims 16 bytes and inflates to 100000.
  const at = bomb.lastIndexOf(Buffer.from("RT.bin")) - 46;  // its central directory entry
  bomb.writeUInt32LE(16, at + 24);
  const cases = [
    ["not-a-zip.zip", Buffer.from("not a zip at all"), /^not-a-zip\.zip: the zip has no end of central directory record/],
    ["bomb.zip", bomb, /^bomb\.zip: the zip entry RT\.bin inflates to more than the 16 bytes it lists$/],
    ["empty.zip", writeZip({ "RT.bin": new Uint8Array(1) }), /no codeplug\.json in what was given/],
  ];
  for (const [name, bytes, message] of cases) {
    const path = join(work, name);
    writeFileSync(path, bytes);
    await page.$eval("#pack-error", (e) => { e.textContent = ""; });
    await (await page.$("#zip-file")).uploadFile(path);
    await page.waitForFunction(() => document.getElementById("pack-error").textContent);
    assert.match(await text(page, "#pack-error"), message);
    assert.equal(await page.$eval("#pack-build", (e) => e.disabled), true);
  }

  const zipPath = join(work, "codeplug.zip");
  writeFileSync(zipPath, writeZip(codeplug));
  await rebuildFrom(page, zipPath);
  await page.type("#pack-blocks", "abc");
  await page.click("#pack-build");
  await page.waitForFunction(() => document.getElementById("pack-error").textContent);
  const native = tool(["pack", join(examples, "codeplug"), "-o", join(work, "never.img"), "--blocks", "abc"]);
  assert.equal(native.code, 2);
  assert.equal(await text(page, "#pack-error"),
               native.stderr.trim().replace(/^fdipack: error: /, "").replace("--blocks", "“Block count”")
                 .replace(" (see fdipack pack --help)", ""));
  assertOwnOrigin(page, "file://");
  await page.close();
});
