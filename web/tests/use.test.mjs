// Using the page: the whole tour by keyboard, 200 % zoom in a 1280-pixel
// window, and a 64 MiB image loading without a long main-thread task.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { appDir, launchChromium } from "./browser.mjs";

const root = new URL("../..", import.meta.url).pathname;
const toolPath = process.env.FDIPACK_TOOL ?? join(root, "build/default/tools/fdipack");
const example = join(root, "examples", "radio-v5le.img");
const pageUrl = `file://${appDir}/index.html`;
const work = mkdtempSync(join(tmpdir(), "fdipack-use-"));

let chromium;
before(async () => { chromium = await launchChromium(); });
after(async () => {
  await chromium?.close();
  rmSync(work, { recursive: true, force: true });
});

const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return e.id || e.getAttribute("aria-label") || e.tagName;
});

// Presses Tab until `name` has the focus (at most a lap of the page).
async function tabTo(page, name) {
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press("Tab");
    if ((await focused(page)) === name) return;
  }
  assert.fail(`Tab never reaches ${name}`);
}

async function openByKeyboard(page, path) {
  await tabTo(page, "image-file");
  const choosing = page.waitForFileChooser();
  // Catching the chooser is switched on asynchronously; a dialog opened before is missed.
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.keyboard.press("Space");
  const chooser = await choosing;
  await chooser.accept([path]);
  await page.waitForFunction(() => !document.getElementById("image-view").hidden, { timeout: 60000 });
}

test("the whole tour works with Tab, Enter and Space", async () => {
  const page = await chromium.browser.newPage();
  await page.goto(pageUrl);
  await openByKeyboard(page, example);

  // Every control is reached by Tab, in the page's order.
  const order = [];
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press("Tab");
    const name = await focused(page);
    if (name === "BODY" || order.includes(name)) break;
    order.push(name);
  }
  const expected = ["open-format", ...[0, 1, 2, 3].map((b) => `block ${b}`), "hex view of block RT", "download block CT",
                    "export-ignore-damage", "export-salvage", "export-zip", "zip-file", "folder-input", "pack-format",
                    "pack-blocks", "pack-block-size", "pack-granularity", "pack-codeplug-size", "pack-accept-damage"];
  for (const name of expected)
    assert.ok(order.some((o) => o.startsWith(name)), `Tab does not reach ${name}: ${order.join(", ")}`);

  await page.focus("#open-format");
  await tabTo(page, (await page.$eval("#map-figure .map-block", (e) => e.getAttribute("aria-label"))));
  assert.match(await page.$eval("#map-detail", (e) => e.textContent), /^block 0, logical block 0: write, \d+\.\d % free$/);

  await tabTo(page, "hex view of block CT");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.getElementById("hex-view").hidden);
  assert.equal(await page.$eval("#hex-title", (e) => e.textContent), "Block CT: 6000 bytes");
  assert.ok((await page.evaluate(() => document.activeElement.className)) === "hex-box");

  await tabTo(page, "export-salvage");
  await page.keyboard.press("Space");
  assert.equal(await page.$eval("#export-salvage", (e) => e.checked), true);
  await page.keyboard.press("Space");
  assert.equal(await page.$eval("#export-salvage", (e) => e.checked), false);
  await page.close();
});

test("at 200 % zoom in a 1280-pixel window nothing scrolls sideways", async () => {
  const page = await chromium.browser.newPage();
  // 200 % zoom of a 1280-pixel window: 640 CSS pixels at two device pixels each.
  await page.setViewport({ width: 640, height: 900, deviceScaleFactor: 2 });
  await page.goto(pageUrl);
  await (await page.$("#image-file")).uploadFile(example);
  await page.waitForFunction(() => !document.getElementById("image-view").hidden);
  await page.click('[aria-label="hex view of block CT"]');
  await page.waitForFunction(() => !document.getElementById("hex-view").hidden);
  const wide = await page.evaluate(() => {
    const found = [];
    if (document.documentElement.scrollWidth > document.documentElement.clientWidth)
      found.push(`the page: ${document.documentElement.scrollWidth} > ${document.documentElement.clientWidth}`);
    for (const e of document.querySelectorAll("body *")) {
      const style = getComputedStyle(e);
      // Scrolled sideways, or clipped: what does not fit is lost from view either way.
      if (style.overflowX !== "visible" && e.scrollWidth > e.clientWidth) found.push(`${e.tagName}#${e.id}.${e.className}`);
    }
    return found;
  });
  assert.deepEqual(wide, []);
  await page.close();
});

test("a 64 MiB image loads in the worker: no main-thread task over 200 ms, and progress advances", async () => {
  const big = join(work, "big.img");
  const pack = spawnSync(toolPath, ["pack", join(root, "examples", "codeplug"), "-o", big, "--blocks", "512",
                                    "--block-size", "128KiB", "--format", "v5le"], { encoding: "utf8" });
  assert.equal(pack.status, 0, pack.stderr);
  const page = await chromium.browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => { for (const e of list.getEntries()) window.longTasks.push(e.duration); })
      .observe({ type: "longtask", buffered: true });
    window.progressSeen = [];
    document.addEventListener("DOMContentLoaded", () => {
      const bar = document.getElementById("progress");
      new MutationObserver(() => window.progressSeen.push(Number(bar.getAttribute("value"))))
        .observe(bar, { attributes: true, attributeFilter: ["value"] });
    });
  });
  await page.goto(pageUrl);
  await page.evaluate(() => { window.longTasks.length = 0; });
  await (await page.$("#image-file")).uploadFile(big);
  await page.waitForFunction(() => !document.getElementById("image-view").hidden, { timeout: 120000 });
  const { longTasks, progressSeen } = await page.evaluate(() => ({ longTasks: window.longTasks, progressSeen: window.progressSeen }));
  assert.ok(longTasks.every((d) => d <= 200), `main-thread tasks of ${longTasks.join(", ")} ms`);
  const distinct = [...new Set(progressSeen)];
  assert.ok(distinct.length >= 4, `progress shown: ${progressSeen.join(", ")}`);
  assert.deepEqual(distinct, [...distinct].sort((a, b) => a - b));
  assert.equal(await page.$$eval("#map-figure .map-block", (e) => e.length), 512);

  // The README's picture: a damaged image (a byte of block CH flipped), its findings and salvage.
  if (process.env.FDIPACK_SCREENSHOT) {
    const image = readFileSync(example);
    image[image.indexOf(readFileSync(join(root, "examples", "codeplug", "CH.bin")).subarray(0, 64)) + 10] ^= 0xff;
    const damaged = join(work, "radio-damaged.img");
    writeFileSync(damaged, image);
    const shot = await chromium.browser.newPage();
    await shot.setViewport({ width: 1280, height: 900 });
    await shot.goto(pageUrl);
    await (await shot.$("#image-file")).uploadFile(damaged);
    await shot.waitForFunction(() => !document.getElementById("image-view").hidden);
    await shot.screenshot({ path: process.env.FDIPACK_SCREENSHOT, fullPage: true });
    await shot.close();
  }
  await page.close();
});
