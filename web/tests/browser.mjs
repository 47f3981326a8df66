// Chromium for the page's tests: Debian's /usr/bin/chromium, headless, in a
// fresh profile, with nothing of its own on the network; and a static server
// of web/app on 127.0.0.1.
import { createServer } from "node:http";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import puppeteer from "puppeteer-core";

export const appDir = new URL("../app", import.meta.url).pathname;

export async function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), "fdipack-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args,
    ignoreDefaultArgs: ["--enable-automation"],
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

export function serveApp() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname)).replace(/^\/+/, "");
    const file = join(appDir, path || "index.html");
    try {
      if (!file.startsWith(appDir) || !statSync(file).isFile()) throw new Error("not found");
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({
      url: `http://127.0.0.1:${server.address().port}/index.html`,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

// A page of `chromium` with its request log (page.requests), its uncaught
// errors (page.errors) and page.download(action): the file the action downloads.
export async function newPage(chromium, downloadRoot, viewport = { width: 1280, height: 900 }) {
  const page = await chromium.browser.newPage();
  await page.setViewport(viewport);
  page.requests = [];
  page.on("request", (r) => page.requests.push(r.url()));
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  const downloads = mkdtempSync(join(downloadRoot, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  const names = {};
  session.on("Browser.downloadWillBegin", (e) => { names[e.guid] = e.suggestedFilename; });
  const finished = [];
  session.on("Browser.downloadProgress", (e) => { if (e.state === "completed") finished.push(names[e.guid]); });
  page.download = async (action) => {
    const count = finished.length;
    await action();
    for (let i = 0; i < 200 && finished.length === count; i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(finished.length > count, "no download finished");
    const name = finished[finished.length - 1];
    return { name, bytes: new Uint8Array(readFileSync(join(downloads, name))) };
  };
  return page;
}
