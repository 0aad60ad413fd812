// The demo page and the client in headless Chromium, against the real gateway
// and the simulated reader. Screenshots go to the executable's build
// directory: <build>/web/demo.png and <build>/web/demo-narrow.png.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { CHROMIUM, launch, openPortAndReadIdCard, serveWeb, webRoot } from "./support/browser.js";
import { Gateway, gatewayExecutable } from "./support/gateway.js";

const executable = gatewayExecutable();
const skip = !executable ? "no gateway executable (build it, or set PELLAVOX_SERVER)"
  : !fs.existsSync(CHROMIUM) ? `no Chromium at ${CHROMIUM}` : false;
const demo = path.join(webRoot, "demo", "index.html");

test("the demo page, opened from disk, drives the reader", { skip, timeout: 120000 }, async (t) => {
  const gateway = await new Gateway(executable).start();
  t.after(() => gateway.dispose());
  const { page, problems } = await launch(t);

  const url = `${pathToFileURL(demo).href}?url=${encodeURIComponent(gateway.url)}`;
  await page.goto(url);

  // The welcome: status and capability chips.
  await page.waitForSelector('#status[data-state="open"]');
  const chips = await page.locator("#capabilities li").allTextContents();
  assert.deepEqual(chips, ["device", "idcard", "cpu-contact", "cpu-contactless", "magnetic", "m1card", "ic4442", "iso15693", "other"]);

  // Identity card with its photo: the BMP shows at its own 102x126 size.
  await openPortAndReadIdCard(page);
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

  // A read that fails says why in English, reason first; the gateway's own text follows.
  await page.click("#close-port");
  await page.waitForFunction(() => /"opened": false/.test(document.getElementById("device-result").textContent));
  await page.click("#read-id");
  const failed = page.locator('#idcard-result[data-reason="CARD_NOT_FOUND"]');
  await failed.waitFor();
  assert.equal(await failed.locator(".reason").textContent(), "CARD_NOT_FOUND");
  assert.match(await failed.textContent(), /^CARD_NOT_FOUND readIDCard: no identity card could be read: .*device\.openPort\(\)/);
  assert.match(await failed.locator(".detail").textContent(), /code 400 · 读取身份证失败/);

  // Sample-data actions are marked as such, on the panel and in their answer.
  assert.ok(await page.locator('.panel[data-family="ic4442"] h2 .sample').isVisible());
  await page.click("#c44-auth");
  await page.waitForFunction(() => /"authenticated": true/.test(document.getElementById("c44-result").textContent));
  assert.equal(await page.locator("#c44-result .sample").textContent(), "sample data");

  const shots = path.join(path.dirname(path.dirname(executable)), "web");
  fs.mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: path.join(shots, "demo.png"), fullPage: true });

  // A phone-sized window: nothing wider than the screen.
  await page.setViewportSize({ width: 375, height: 800 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow}px wider than a 375px window`);
  await page.screenshot({ path: path.join(shots, "demo-narrow.png"), fullPage: true });

  assert.deepEqual(problems, []);

  // The gateway goes away: the status follows the client's state, and a
  // request fails at once instead of waiting for its timeout. (Chromium logs
  // the refused reconnections as console errors from here on.)
  await gateway.stop();
  await page.waitForSelector('#status[data-state="reconnecting"]');
  await page.click("#read-id");
  await page.locator('#idcard-result[data-reason="NOT_CONNECTED"]').waitFor();
});

test("the demo's auto-read shows the photo once a card is placed", { skip, timeout: 120000 }, async (t) => {
  const gateway = new Gateway(executable);
  // The reader starts empty; the profile is rewritten below to place the card.
  const profile = path.join(gateway.dir, "reader-sim.conf");
  fs.writeFileSync(profile, "[cards]\nidcard = no\n");
  await gateway.start();
  t.after(() => gateway.dispose());
  const { page, problems } = await launch(t);
  await page.goto(`${pathToFileURL(demo).href}?url=${encodeURIComponent(gateway.url)}`);
  await page.waitForSelector('#status[data-state="open"]');
  await page.click("#open-port");
  await page.waitForFunction(() => /"opened": true/.test(document.getElementById("device-result").textContent));

  await page.check("#auto-read");
  await page.waitForSelector("#auto-read-state[data-watching]");
  assert.equal(await page.isHidden("#idcard"), true, "no card yet, nothing read");

  fs.writeFileSync(profile, "[cards]\nidcard = yes\n");
  await page.waitForFunction(() => {
    const img = document.getElementById("id-photo");
    return img.complete && img.naturalWidth === 102;
  });
  assert.match(await page.textContent("#id-fields"), /\d{17}[\dX]/);
  // The message list shows each event as a line of its own.
  const eventLines = () => page.$$eval("#log li.event", (lis) => lis.map((li) => li.lastChild.textContent));
  assert.deepEqual(await eventLines(), ["card present: idcard"]);

  fs.writeFileSync(profile, "[cards]\nidcard = no\n");
  await page.waitForFunction(() => document.querySelectorAll("#log li.event").length === 2);
  assert.deepEqual(await eventLines(), ["card present: idcard", "card removed: idcard"]);
  assert.deepEqual(problems, []);
});

test("the demo page served by the gateway connects with its own origin, and only that is listed", { skip, timeout: 120000 }, async (t) => {
  const gateway = await new Gateway(executable, { allowedOrigins: (port) => `http://127.0.0.1:${port}` }).start();
  t.after(() => gateway.dispose());
  const { page, problems } = await launch(t);
  const origin = `http://127.0.0.1:${gateway.port}`;

  // /demo without its slash comes to /demo/, the query kept.
  await page.goto(`${origin}/demo?url=${encodeURIComponent(gateway.url)}`);
  assert.equal(new URL(page.url()).pathname, "/demo/");
  await page.waitForSelector('#status[data-state="open"]');
  await openPortAndReadIdCard(page);
  // The ES module from the same place is the same client.
  assert.equal(await page.evaluate(async () => (await import("/sdk/pellavox.js")).default === window.Pellavox), true);
  assert.deepEqual(problems, []);
});

test("the ES module works in Chromium from a static server, photo included", { skip, timeout: 120000 }, async (t) => {
  const gateway = await new Gateway(executable).start();
  t.after(() => gateway.dispose());
  const origin = await serveWeb(t);
  const { page, problems } = await launch(t);

  // The demo from a static server as well.
  await page.goto(`${origin}/demo/index.html?url=${encodeURIComponent(gateway.url)}`);
  await page.waitForSelector('#status[data-state="open"]');

  const result = await page.evaluate(async (url) => {
    const sdk = await import("/sdk/pellavox.js");
    const reader = await sdk.connect(url);
    await reader.device.openPort();
    const card = await reader.idcard.read();
    const size = async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    };
    const out = {
      sameObject: sdk.default === window.Pellavox,
      trimmed: await size(sdk.photoDataUrl(card.photoBase64)),
      // The reader's whole buffer, unused tail and all, decodes too.
      whole: await size(`data:image/bmp;base64,${card.photoBase64}`),
      blob: await size(URL.createObjectURL(sdk.photoBlob(card.photoBase64))),
      error: await reader.request("nope").catch((e) => [e.name, e.code, e instanceof sdk.ReplyError]),
    };
    await reader.close();
    return out;
  }, gateway.url);
  assert.deepEqual(result, {
    sameObject: true, trimmed: [102, 126], whole: [102, 126], blob: [102, 126], error: ["ReplyError", 404, true],
  });
  assert.deepEqual(problems, []);
});
