// Client behaviour that needs a server misbehaving on purpose: replies out of
// order or without a tag, silence, dropped connections. The same behaviours
// against the real gateway are in gateway.test.js.
import assert from "node:assert/strict";
import { test } from "node:test";
import WebSocket from "ws";
import {
  connect, decodePhoto, photoDataUrl, ConnectionError, PellavoxError, ReplyError, TimeoutError,
} from "../sdk/pellavox.js";
import { reply, startFakeGateway, waitFor } from "./support/fake-gateway.js";

const fast = { WebSocket, timeout: 2000, reconnect: { initialDelay: 20, maxDelay: 200 } };

test("connect waits for the welcome and requests carry _act and a numeric _tflag first", async (t) => {
  const gw = await startFakeGateway((req, socket) => socket.send(JSON.stringify(reply(req, 0, { echo: req }))));
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());

  assert.equal(client.state, "open");
  assert.deepEqual(client.capabilities, ["device", "idcard"]);
  assert.equal(client.version, "1.0.0");
  assert.ok(client.has("idcard") && !client.has("m1card"));

  const data = await client.request("cardM1Read", { addr: 4, _tflag: "mine", skipped: undefined, nulled: null });
  assert.deepEqual(data.echo, { _act: "cardM1Read", _tflag: 1, addr: 4 });
  assert.match(gw.received[0].text, /^\{"_act":"cardM1Read","_tflag":1,/);

  const envelope = await client.request("beep", {}, { envelope: true });
  assert.equal(envelope._tflag, 2);
  assert.equal(envelope.code, 0);
});

test("replies are matched by tag, and an untagged reply goes to the oldest pending request", async (t) => {
  // Holds requests back, then answers them in reverse order; "boom" is
  // answered with the gateway's fixed untagged internal-error reply.
  const held = [];
  const gw = await startFakeGateway((req, socket) => {
    held.push(req);
    if (held.length < 4) return;
    for (const r of held.reverse()) {
      const text = r._act === "boom"
        ? '{"code":500,"info":"Internal server error","_act":"error"}'
        : JSON.stringify(reply(r, 0, { n: r.n }));
      socket.send(text);
    }
  });
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());

  const results = await Promise.allSettled([
    client.request("boom"),
    client.request("voice", { n: 1 }),
    client.request("voice", { n: 2 }),
    client.request("voice", { n: 3 }),
  ]);
  assert.equal(results[0].status, "rejected");
  assert.ok(results[0].reason instanceof ReplyError);
  assert.equal(results[0].reason.code, 500);
  assert.equal(results[0].reason.act, "boom");
  assert.deepEqual(results.slice(1).map((r) => r.value.n), [1, 2, 3]);
});

test("failed replies reject with a typed error carrying code, info, act and retData", async (t) => {
  const gw = await startFakeGateway((req, socket) => {
    socket.send(JSON.stringify(Object.assign(reply(req, 400, { authenticated: false, sector: 1 }), { info: "M1卡认证失败" })));
  });
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());

  const err = await client.m1.auth(4, "000000000000").catch((e) => e);
  assert.ok(err instanceof ReplyError && err instanceof PellavoxError && err instanceof Error);
  assert.equal(err.name, "ReplyError");
  assert.equal(err.code, 400);
  assert.equal(err.info, "M1卡认证失败");
  assert.equal(err.act, "cardM1Auth");
  assert.deepEqual(err.retData, { authenticated: false, sector: 1 });
  assert.equal(err.reply._tflag, 1);
});

test("a silent server times the request out, and its late reply is not taken for the next one", async (t) => {
  let silentSocket = null;
  const gw = await startFakeGateway((req, socket) => {
    if (req._act === "silent") {
      silentSocket = socket;
      return;
    }
    // Answer the silent request first, untagged, as the gateway's internal
    // error would be, then this one: in request order.
    silentSocket.send('{"code":500,"info":"Internal server error","_act":"error"}');
    socket.send(JSON.stringify(reply(req, 0, { mine: true })));
  });
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());

  const started = Date.now();
  const err = await client.request("silent", {}, { timeout: 150 }).catch((e) => e);
  assert.ok(err instanceof TimeoutError, String(err));
  assert.equal(err.act, "silent");
  assert.equal(err.timeout, 150);
  assert.ok(Date.now() - started >= 140);

  assert.deepEqual(await client.request("next"), { mine: true });
});

test("connect fails with ConnectionError when nothing listens or no welcome comes", async (t) => {
  const gw = await startFakeGateway(() => {}, { welcome: false });
  t.after(() => gw.close());
  await assert.rejects(connect(gw.url, { ...fast, connectTimeout: 150 }),
    (e) => e instanceof ConnectionError && e.reason === "NO_WELCOME" && /welcome/.test(e.message));

  const closed = await startFakeGateway(() => {});
  const url = closed.url;
  await closed.close();
  await assert.rejects(connect(url, fast),
    (e) => e instanceof ConnectionError && e.reason === "GATEWAY_UNREACHABLE" && /is it running\?/.test(e.message));
});

test("a dropped connection fails pending requests, reconnects with backoff, and queues only requests that ask to wait", async (t) => {
  let answer = true;
  const gw = await startFakeGateway((req, socket) => {
    if (answer) socket.send(JSON.stringify(reply(req, 0, { ok: req._act })));
  });
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());
  const events = [];
  client.on("close", (e) => events.push(["close", e.willReconnect]));
  client.on("reconnecting", (e) => events.push(["reconnecting", e.attempt]));
  client.on("open", (w, info) => events.push(["open", info.reconnected]));

  answer = false;
  const pending = client.request("waiting");
  await waitFor(() => gw.received.length === 1, "the request to arrive");
  gw.dropClients();
  await assert.rejects(pending, (e) => e instanceof ConnectionError && e.act === "waiting" && e.reason === "CONNECTION_LOST");
  answer = true;
  await waitFor(() => client.state === "open", "the reconnection");
  assert.deepEqual(events.slice(0, 2), [["close", true], ["reconnecting", 1]]);
  assert.deepEqual(events.at(-1), ["open", true]);
  assert.deepEqual(await client.request("after"), { ok: "after" });

  // While the server is down a request fails at once, unless it asks to wait
  // for the next welcome.
  const port = gw.port;
  await gw.close();
  await waitFor(() => client.state === "reconnecting", "the drop to be noticed");
  await assert.rejects(client.request("now", {}, { timeout: 5000 }),
    (e) => e instanceof ConnectionError && e.reason === "NOT_CONNECTED" && e.act === "now" && /waitForConnection/.test(e.message));
  const queued = client.request("queued", {}, { timeout: 5000, waitForConnection: true });
  await waitFor(() => events.filter((e) => e[0] === "reconnecting").length >= 3, "several attempts");
  const again = await startFakeGateway((req, socket) => socket.send(JSON.stringify(reply(req, 0, { ok: req._act }))), { port });
  t.after(() => again.close());
  assert.deepEqual(await queued, { ok: "queued" });

  await client.close();
  assert.equal(client.state, "closed");
  await assert.rejects(client.request("late"), ConnectionError);
});

test("close() rejects what is pending and stops reconnecting", async (t) => {
  const gw = await startFakeGateway(() => {});
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  const pending = client.request("never").catch((e) => e);
  await client.close();
  const err = await pending;
  assert.ok(err instanceof ConnectionError);
  assert.equal(err.reason, "CLOSED");
  assert.equal(client.state, "closed");
  await waitFor(() => gw.server.clients.size === 0, "the server to see the close");
});

test("paged iterators follow nextOffset and page, and refuse paging that cannot end", async (t) => {
  const gw = await startFakeGateway((req, socket) => {
    if (req._act === "cardM1BatchRead") {
      const start = Number(req.startAddr) + Number(req.offset);
      const count = Math.min(Number(req.batchSize), 10 - start);
      const stuck = req.startAddr === 7;
      socket.send(JSON.stringify(reply(req, 0, {
        startAddr: start, batchSize: count,
        blocks: Array.from({ length: count }, (_, i) => ({ address: start + i })),
        nextOffset: stuck ? 0 : Number(req.offset) + count, _more: stuck || start + count < 10 ? 1 : 0,
      })));
    } else if (req._act === "readSci") {
      socket.send(JSON.stringify(reply(req, 0, { page: Number(req.page), totalPages: 3, _more: req.page < 3 ? 1 : 0 })));
    }
  });
  t.after(() => gw.close());
  const client = await connect(gw.url, fast);
  t.after(() => client.close());

  const addresses = [];
  for await (const page of client.m1.batchRead({ startAddr: 1, batchSize: 4 })) {
    addresses.push(...page.blocks.map((b) => b.address));
  }
  assert.deepEqual(addresses, [1, 2, 3, 4, 5, 6, 7, 8, 9]);
  assert.deepEqual(gw.received.map((r) => r.request.offset), [0, 4, 8]);

  const pages = [];
  for await (const page of client.other.socialSecurity()) pages.push(page.page);
  assert.deepEqual(pages, [1, 2, 3]);

  await assert.rejects(async () => {
    for await (const page of client.m1.batchRead({ startAddr: 7 })) void page;
  }, /does not advance/);
  await assert.rejects(async () => {
    for await (const page of client.m1.batchRead({ batchSize: 0 })) void page;
  }, RangeError);
});

test("decodePhoto cuts the BMP out of the reader's photo buffer", () => {
  // A 2x2 24-bit BMP (70 bytes) at the start of a 38864-byte buffer.
  const buffer = new Uint8Array(38864);
  const view = new DataView(buffer.buffer);
  buffer.set([0x42, 0x4d]);
  view.setUint32(2, 70, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, 2, true);
  view.setInt32(22, -2, true);
  buffer.fill(0xee, 70); // the unused tail is not part of the image
  const b64 = Buffer.from(buffer).toString("base64");

  const photo = decodePhoto(b64);
  assert.equal(photo.mimeType, "image/bmp");
  assert.equal(photo.bytes.length, 70);
  assert.deepEqual([photo.width, photo.height], [2, 2]);
  const url = photoDataUrl(b64);
  assert.ok(url.startsWith("data:image/bmp;base64,"));
  assert.equal(Buffer.from(url.split(",")[1], "base64").length, 70);

  assert.equal(decodePhoto(""), null);
  assert.equal(photoDataUrl(""), "");
  assert.equal(decodePhoto(Buffer.from("not an image").toString("base64")).mimeType, "application/octet-stream");
});
