// Headless Chromium (Debian's, never a downloaded one) with a fresh profile,
// a static server for web/ on loopback, and managed policies for a test run.
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.PELLAVOX_CHROMIUM || "/usr/bin/chromium";
export const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const ARGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

/**
 * Launches Chromium; collects page errors and console errors. `args` are
 * added to the usual flags; `permissions` are granted to `origin` as if the
 * user had allowed them.
 */
export async function launch(t, { args = [], permissions, origin } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pellavox-chromium-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, viewport: { width: 1280, height: 900 }, args: [...ARGS, ...args],
  });
  // Hooks run in the order they were added: close the browser before its
  // profile goes, or Chromium may still be writing into it.
  t.after(async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  });
  if (permissions) await browser.grantPermissions(permissions, { origin });
  const page = browser.pages()[0] || await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  page.on("console", (msg) => { if (msg.type() === "error") problems.push(`console: ${msg.text()}`); });
  page.setDefaultTimeout(15000);
  return { browser, page, problems };
}

/** A static file server for web/ on a loopback port; resolves with its origin. */
export async function serveWeb(t) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  const server = http.createServer((req, res) => {
    const file = path.join(webRoot, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!file.startsWith(webRoot + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return `http://127.0.0.1:${server.address().port}`;
}

const POLICY_DIR = "/etc/chromium/policies/managed";

/** Why a managed policy cannot be written here, or false when it can. */
export function policySkip() {
  if (typeof process.getuid === "function" && process.getuid() !== 0) {
    return `writing a managed Chromium policy into ${POLICY_DIR} needs root`;
  }
  return false;
}

/**
 * Writes `policy` as a managed policy file of its own, read by every Chromium
 * started afterwards, and removes it after the test, pass or fail (and at
 * exit, should the test never get that far), with the folders made for it.
 */
export function managedPolicy(t, policy) {
  const made = [];
  for (let dir = POLICY_DIR; !fs.existsSync(dir); dir = path.dirname(dir)) made.unshift(dir);
  fs.mkdirSync(POLICY_DIR, { recursive: true });
  const file = path.join(POLICY_DIR, `pellavox-test-${process.pid}-${Date.now()}.json`);
  const remove = () => {
    fs.rmSync(file, { force: true });
    for (const dir of made.slice().reverse()) {
      try {
        fs.rmdirSync(dir);
      } catch (err) {
        break; // not empty: someone else's files are there now
      }
    }
  };
  process.once("exit", remove);
  t.after(() => {
    process.removeListener("exit", remove);
    remove();
  });
  fs.writeFileSync(file, JSON.stringify(policy));
  return file;
}

/**
 * The demo's first steps on a connected page: open the port, read the
 * identity card, and wait until its photo has loaded.
 */
export async function openPortAndReadIdCard(page) {
  await page.click("#open-port");
  await page.waitForFunction(() => /"opened": true/.test(document.getElementById("device-result").textContent));
  await page.click("#read-id");
  await page.waitForFunction(() => {
    const img = document.getElementById("id-photo");
    return img.complete && img.naturalWidth > 0;
  });
}
