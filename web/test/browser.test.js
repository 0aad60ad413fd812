// The demo page in headless Chromium, opened from disk, against the real
// gateway and the simulated reader. Screenshots go next to the executable's
// build directory: <build>/web/demo.png and <build>/web/demo-narrow.png.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { chromium } from "playwright-core";
import { Gateway, gatewayExecutable } from "./support/gateway.js";

const CHROMIUM = process.env.PELLAVOX_CHROMIUM || "/usr/bin/chromium";
const executable = gatewayExecutable();
const skip = !executable ? "no gateway executable (build it, or set PELLAVOX_SERVER)"
  : !fs.existsSync(CHROMIUM) ? `no Chromium at ${CHROMIUM}` : false;
const demo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../demo/index.html");

test("the demo page drives the reader in Chromium", { skip, timeout: 120000 }, async (t) => {
  const gateway = await new Gateway(executable).start();
  t.after(() => gateway.dispose());

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pellavox-chromium-"));
  t.after(() => fs.rmSync(profile, { recursive: true, force: true }));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  t.after(() => browser.close());

  const page = browser.pages()[0] || await browser.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  page.on("console", (msg) => { if (msg.type() === "error") problems.push(`console: ${msg.text()}`); });
  page.setDefaultTimeout(15000);

  const url = `${pathToFileURL(demo).href}?url=${encodeURIComponent(gateway.url)}`;
  await page.goto(url);

  // The welcome: status and capability chips.
  await page.waitForSelector('#status[data-state="open"]');
  const chips = await page.locator("#capabilities li").allTextContents();
  assert.deepEqual(chips, ["device", "idcard", "cpu-contact", "cpu-contactless", "magnetic", "m1card", "ic4442", "iso15693", "other"]);

  await page.click("#open-port");
  await page.waitForFunction(() => /"opened": true/.test(document.getElementById("device-result").textContent));

  // Identity card with its photo: the BMP shows at its own 102x126 size.
  await page.click("#read-id");
  await page.waitForFunction(() => {
    const img = document.getElementById("id-photo");
    return img.complete && img.naturalWidth > 0;
  });
  const photo = await page.$eval("#id-photo", (img) => [img.naturalWidth, img.naturalHeight, img.src.slice(0, 22)]);
  assert.deepEqual(photo, [102, 126, "data:image/bmp;base64,"]);
  assert.match(await page.textContent("#id-fields"), /\d{17}[\dX]/);

  // M1 sector 1: four rows, blocks 4 to 7, the last one the trailer.
  await page.click("#m1-read-sector");
  await page.waitForFunction(() => document.querySelectorAll("#m1-sector-table tbody tr").length === 4
    && document.querySelector("#m1-sector-table tbody td").textContent === "4");
  const rows = await page.$$eval("#m1-sector-table tbody tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[0]), ["4", "5", "6", "7"]);
  assert.equal(rows[3][2], "trailer");
  rows.forEach((r) => assert.match(r[1], /^([0-9A-F]{2} ?){16}$/));

  // An APDU on the contactless card: the console shows the answer and its status words.
  await page.click("#cpu-power-on");
  await page.waitForFunction(() => /ATR [0-9A-F]+/.test(document.getElementById("apdu-console").textContent));
  await page.click("#apdu-send");
  await page.waitForFunction(() => /SW 9000/.test(document.getElementById("apdu-console").textContent));

  // The raw log holds the requests and replies.
  const log = await page.textContent("#log");
  for (const act of ["welcome", "openPort", "readIDCard", "cardM1Auth", "mcardRun"]) assert.ok(log.includes(`"_act":"${act}"`), act);

  const shots = path.join(path.dirname(path.dirname(executable)), "web");
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, "demo.png"), fullPage: true });

  // A phone-sized window: nothing wider than the screen.
  await page.setViewportSize({ width: 375, height: 800 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than a 375px window`);
  await page.screenshot({ path: path.join(shots, "demo-narrow.png"), fullPage: true });

  assert.deepEqual(problems, []);
});
