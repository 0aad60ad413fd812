// A page from the internet and the gateway on this machine, in headless
// Chromium. The page is served on 127.0.0.1 and marked public with
// --ip-address-space-overrides, so Chromium applies its local network access
// rules to it as to a page from a web server elsewhere.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import {
  CHROMIUM, launch, managedPolicy, openPortAndReadIdCard, policySkip, serveWeb,
} from "./support/browser.js";
import { Gateway, freePort, gatewayExecutable } from "./support/gateway.js";

const executable = gatewayExecutable();
const skip = !executable ? "no gateway executable (build it, or set PELLAVOX_SERVER)"
  : !fs.existsSync(CHROMIUM) ? `no Chromium at ${CHROMIUM}` : false;

// The web/ folder served on loopback, and Chromium told that its address is public.
async function publicPage(t, options = {}) {
  const origin = await serveWeb(t);
  const marked = `--ip-address-space-overrides=127.0.0.1:${new URL(origin).port}=public`;
  return { origin, ...await launch(t, { args: [marked], origin, ...options }) };
}

// connect() on the page; resolves with what it rejected with, or "connected".
function connectFromPage(page, url) {
  return page.evaluate(async (gatewayUrl) => {
    const sdk = await import("/sdk/pellavox.js");
    try {
      const reader = await sdk.connect(gatewayUrl, { reconnect: false });
      await reader.close();
      return "connected";
    } catch (err) {
      return { name: err.name, reason: err.reason, message: err.message, typed: err instanceof sdk.ConnectionError };
    }
  }, url);
}

test("without the user's permission or a policy, the browser blocks the page, and the client and demo say what to do",
  { skip, timeout: 120000 }, async (t) => {
    const gateway = await new Gateway(executable).start();
    t.after(() => gateway.dispose());
    const { origin, page, problems } = await publicPage(t);

    await page.goto(`${origin}/demo/index.html?url=${encodeURIComponent(gateway.url)}`);
    const err = await connectFromPage(page, gateway.url);
    assert.equal(err.reason, "BROWSER_BLOCKED", err.message);
    assert.equal(err.typed, true);
    assert.match(err.message, /Allow "local network access" for this site/);
    assert.match(err.message, new RegExp(`add ${origin} to the LocalNetworkAccessAllowedForUrls policy`));
    assert.match(err.message, /served over HTTPS/);
    assert.match(err.message, /allow="loopback-network"/);
    // The client asked first (its status request is what shows the browser's
    // question), and it really was the browser: the gateway was there all along.
    const asked = new RegExp(`Access to fetch at 'http://127\\.0\\.0\\.1:${gateway.port}/'.*\`loopback\` address space`);
    assert.ok(problems.some((p) => asked.test(p)), problems.join("\n"));
    assert.ok(problems.some((p) => /ERR_BLOCKED_BY_LOCAL_NETWORK_ACCESS_CHECKS/.test(p)), problems.join("\n"));

    // The demo shows the guidance in a panel of its own.
    const notice = page.locator('#notice[data-reason="BROWSER_BLOCKED"]');
    await notice.waitFor({ state: "visible" });
    const text = await notice.textContent();
    assert.match(text, /local network access/);
    assert.ok(text.includes(`add ${origin} to the LocalNetworkAccessAllowedForUrls policy`), text);
    assert.match(text, /allow="loopback-network"/);
    assert.equal(await page.getAttribute("#notice a", "href"), `http://127.0.0.1:${gateway.port}/`);
    assert.equal(await page.textContent("#status"), "Blocked by the browser");

    const shots = path.join(path.dirname(path.dirname(executable)), "web");
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, "demo-blocked.png") });
  });

test("with the LocalNetworkAccessAllowedForUrls policy for its origin, the demo page reads the identity card",
  { skip: skip || policySkip(), timeout: 120000 }, async (t) => {
    const gateway = await new Gateway(executable).start();
    t.after(() => gateway.dispose());
    const origin = await serveWeb(t);
    // Chromium reads managed policies when it starts: write it first.
    managedPolicy(t, { LocalNetworkAccessAllowedForUrls: [origin] });
    const marked = `--ip-address-space-overrides=127.0.0.1:${new URL(origin).port}=public`;
    const { page, problems } = await launch(t, { args: [marked] });

    await page.goto(`${origin}/demo/index.html?url=${encodeURIComponent(gateway.url)}`);
    await page.waitForSelector('#status[data-state="open"]');
    await openPortAndReadIdCard(page);
    assert.match(await page.textContent("#id-fields"), /\d{17}[\dX]/);
    assert.equal(await page.isHidden("#notice"), true);
    assert.deepEqual(problems, []);
  });

test("once the user allows local network access, a gateway that is not running is reported as not reachable",
  { skip, timeout: 120000 }, async (t) => {
    // Without the permission Chromium refuses before it learns whether
    // anything listens, so the page could only say BROWSER_BLOCKED.
    const port = await freePort();
    const origin = await serveWeb(t);
    const marked = `--ip-address-space-overrides=127.0.0.1:${new URL(origin).port}=public`;
    const { page } = await launch(t, { args: [marked], origin, permissions: ["local-network-access"] });
    await page.goto(`${origin}/demo/index.html?url=${encodeURIComponent(`ws://127.0.0.1:${port}/`)}`);

    const err = await connectFromPage(page, `ws://127.0.0.1:${port}/`);
    assert.equal(err.reason, "GATEWAY_UNREACHABLE", err.message);
    assert.match(err.message, /is it running\?/);
    await page.locator('#notice[data-reason="GATEWAY_UNREACHABLE"]').waitFor({ state: "visible" });

    // The same page reaches the gateway once it runs.
    const gateway = new Gateway(executable);
    gateway.port = port;
    t.after(() => gateway.dispose());
    await gateway.start();
    assert.equal(await connectFromPage(page, gateway.url), "connected");
  });
