// The client against the real gateway executable and the simulated reader.
// The executable comes from $PELLAVOX_SERVER or build/bin/pellavoxserver.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import WebSocket from "ws";
import { connect, decodePhoto, photoDataUrl, ConnectionError, ReplyError } from "../sdk/pellavox.js";
import { waitFor } from "./support/fake-gateway.js";
import { ALL_MODULES, Gateway, freePort, gatewayExecutable } from "./support/gateway.js";

const executable = gatewayExecutable();
const skip = executable ? false : "no gateway executable (build it, or set PELLAVOX_SERVER)";
const options = { WebSocket, timeout: 10000 };

function m1Pattern(address) {
  let hex = "";
  for (let k = 0; k < 16; k++) hex += ((16 * address + k) % 256).toString(16).toUpperCase().padStart(2, "0");
  return hex;
}

describe("client against the gateway", { skip }, () => {
  let gateway;
  let client;
  const raw = [];

  before(async () => {
    gateway = await new Gateway(executable).start();
    client = await connect(gateway.url, options);
    client.on("message", (text) => raw.push(text));
    await client.device.openPort(1001);
  });

  after(async () => {
    if (client) await client.close();
    if (gateway) await gateway.dispose();
  });

  test("the welcome's capabilities are exposed, in the configured order", async () => {
    assert.equal(client.version, "1.0.0");
    assert.deepEqual(client.capabilities, ALL_MODULES);
    assert.deepEqual((await client.device.capabilities()).capabilities, ALL_MODULES);
  });

  test("many requests in flight each get their own reply, tagged with the same number", async () => {
    raw.length = 0;
    const jobs = Array.from({ length: 30 }, (_, i) => (i % 3 === 0
      ? client.device.voice(`text ${i}`).then((r) => r.text)
      : i % 3 === 1
        ? client.card44.read("4442", i, 1).then((r) => r.offset)
        : client.request("cardM1BatchRead", { startAddr: i, batchSize: 1 }).then((r) => r.blocks[0].data)));
    const results = await Promise.all(jobs);
    results.forEach((value, i) => {
      const expected = i % 3 === 0 ? `text ${i}` : i % 3 === 1 ? i : m1Pattern(i);
      assert.equal(value, expected, `request ${i}`);
    });
    const tags = raw.map((text) => JSON.parse(text)._tflag);
    assert.equal(tags.length, 30);
    assert.ok(tags.every((tag) => Number.isInteger(tag)), "numeric tags come back as numbers");
  });

  test("the untagged internal-error reply rejects the request it answers, not its neighbours", async () => {
    raw.length = 0;
    const [before_, failed, after_] = await Promise.allSettled([
      client.device.voice("before"),
      client.request("cardM1Auth"), // no sector: the gateway's number conversion fails
      client.device.voice("after"),
    ]);
    assert.equal(raw[1], '{"code":500,"info":"Internal server error","_act":"error"}');
    assert.equal(before_.value.text, "before");
    assert.equal(after_.value.text, "after");
    assert.ok(failed.reason instanceof ReplyError);
    assert.deepEqual([failed.reason.code, failed.reason.info, failed.reason.act], [500, "Internal server error", "cardM1Auth"]);
  });

  test("failures reject with typed errors", async () => {
    const cases = [
      { run: () => client.request("ReadIDCard"), code: 404, info: "Unknown action: ReadIDCard", act: "ReadIDCard", reason: "UNKNOWN_ACTION" },
      {
        run: () => client.m1.auth(4, "000000000000", "A"), code: 400, info: "M1卡认证失败", act: "cardM1Auth",
        reason: "AUTH_FAILED", retData: { authenticated: false, sector: 1, keyType: "A" },
      },
      { run: () => client.request("readSci", { page: 4 }), code: 400, info: "无效的页码参数", act: "readSci", reason: "OUT_OF_RANGE" },
      {
        run: () => client.m1.batchRead({ startAddr: 64 }).next(), code: 400, info: "超出卡片数据范围", act: "cardM1BatchRead",
        reason: "OUT_OF_RANGE",
      },
    ];
    for (const c of cases) {
      const err = await c.run().then(() => null, (e) => e);
      assert.ok(err instanceof ReplyError, `${c.act}: ${err}`);
      assert.deepEqual([err.code, err.info, err.act, err.reason], [c.code, c.info, c.act, c.reason]);
      if (c.retData) assert.deepEqual(err.retData, c.retData);
    }
    const envelope = await client.request("beep", {}, { envelope: true });
    assert.equal(envelope.functionName, "beep");
    assert.deepEqual(envelope.retData, { beeped: true, duration: 200 });
  });

  test("the batch-read iterator pages through the whole card", async () => {
    const pages = [];
    for await (const page of client.m1.batchRead({ batchSize: 10 })) pages.push(page);
    assert.deepEqual(pages.map((p) => p.startAddr), [0, 10, 20, 30, 40, 50, 60]);
    assert.deepEqual(pages.map((p) => p._more), [1, 1, 1, 1, 1, 1, 0]);
    const blocks = pages.flatMap((p) => p.blocks);
    assert.equal(blocks.length, 64);
    blocks.forEach((b, i) => assert.deepEqual(b, { address: i, data: m1Pattern(i) }));
  });

  test("the social-security iterator reads all three pages", async () => {
    const pages = [];
    for await (const page of client.other.socialSecurity()) pages.push(page);
    assert.deepEqual(pages.map((p) => [p.page, p.totalPages, p._more]), [[1, 3, 1], [2, 3, 1], [3, 3, 0]]);
    assert.equal(pages[0].idNumber.length, 18);
    assert.ok(Array.isArray(pages[1].medicalHistory));
  });

  test("identity card: holder data and a 102x126 BMP photo", async () => {
    const card = await client.idcard.read();
    assert.equal(card.document_type, "1");
    assert.equal(card.idNumber.length, 18);
    assert.equal(card.photoBase64.length, 51820);
    const photo = decodePhoto(card.photoBase64);
    assert.deepEqual([photo.mimeType, photo.width, photo.height], ["image/bmp", 102, 126]);
    assert.ok(photo.bytes.length < 38864);
    assert.ok(photoDataUrl(card.photoBase64).startsWith("data:image/bmp;base64,Qk"));
    const extended = await client.idcard.readExtended();
    assert.equal(extended.extended, true);
    assert.equal(extended.fingerprint.length, 1368);
  });

  test("CPU card: contact power-on and APDU, contactless APDU with status words", async () => {
    assert.equal((await client.cpu.powerOn()).powered, true);
    assert.deepEqual((await client.cpu.apdu("00A40400")).sw1, 144);
    await client.cpu.contactlessPowerOn();
    const r = await client.cpu.contactlessApdu("00A404000E315041592E5359532E444446303100");
    assert.deepEqual([r.sw1, r.sw2], ["90", "00"]);
  });

  test("M1: sector read (find, authenticate, four blocks) and a write read back", async () => {
    const sector = await client.m1.readSector(1);
    assert.match(sector.uid, /^[0-9A-F]{8,}$/);
    assert.deepEqual(sector.blocks.map((b) => b.address), [4, 5, 6, 7]);
    sector.blocks.forEach((b) => assert.match(b.data, /^[0-9A-F]{32}$/));
    assert.deepEqual(sector.trailer.accessBits.slice(0, 6), "FF0780");

    const data = "00112233445566778899AABBCCDDEEFF";
    await client.m1.write(6, data);
    assert.equal((await client.m1.read(6)).data, data);
    await assert.rejects(client.m1.readSector(2, { key: "000000000000" }), (e) => e.act === "cardM1Auth" && e.code === 400);
  });

  test("M1 conveniences find, authenticate and read in one call, and a wrong key says AUTH_FAILED", async () => {
    // Another sector authenticated last: the helper must authenticate block 4's itself.
    await client.m1.readSector(3);
    const value = await client.m1.readValue(4, { key: "FFFFFFFFFFFF" });
    assert.deepEqual(value, { uid: value.uid, address: 4, value: 100 });
    assert.match(value.uid, /^[0-9A-F]{8,}$/);
    await client.m1.readSector(3);
    const block = await client.m1.readBlock(1, { key: "FFFFFFFFFFFF", keyType: "B" });
    assert.equal(Buffer.from(block.data, "hex").toString("latin1"), "PELLAVOX M1 DEMO");
    await assert.rejects(client.m1.readValue(4, { key: "A0A1A2A3A4A5" }),
      (e) => e instanceof ReplyError && e.reason === "AUTH_FAILED" && e.act === "cardM1Auth");
    await assert.rejects(client.m1.readBlock(64), RangeError);
  });

  test("4442/4428, ISO 15693 and device helpers", async () => {
    assert.equal((await client.card44.powerOn("4442")).atr, "3B04444200");
    assert.deepEqual(await client.card44.read("4442", 32, 4),
      { type: "4442", offset: 32, size: 4, data: "F".repeat(36) });

    const tag = await client.iso15693.find();
    assert.equal(tag.found, true);
    assert.equal((await client.iso15693.info()).uid, tag.uid);
    await client.iso15693.write(3, "CAFEBABE");
    assert.equal((await client.iso15693.read(3)).data, "CAFEBABE");

    assert.equal((await client.device.version()).version, "1.0.0");
    assert.equal((await client.device.beep()).beeped, true);
    assert.match((await client.device.serialNumber()).serialNumber, /\S/);
    assert.match((await client.other.bankNumber()).bankNumber, /^\d{12,19}$/);
  });
});

describe("client and the gateway's coming and going", { skip }, () => {
  test("waitForGateway connects to a gateway that starts after the call; without it connect fails at once", async (t) => {
    const gateway = new Gateway(executable);
    t.after(() => gateway.dispose());
    gateway.port = await freePort();

    const refused = await connect(gateway.url, options).then(() => null, (e) => e);
    assert.ok(refused instanceof ConnectionError && refused.reason === "GATEWAY_UNREACHABLE", String(refused));
    assert.ok(refused.message.includes(`not reachable at ${gateway.url}`), refused.message);
    assert.match(refused.message, /pellavoxserver/, "the message says how to start the gateway");

    // Counts the attempts, so the gateway starts only once the client has
    // been turned away more than once.
    let attempts = 0;
    class CountingWebSocket extends WebSocket {
      constructor(url) {
        super(url);
        attempts += 1;
      }
    }
    const calledAt = Date.now();
    const connecting = connect(gateway.url, { ...options, WebSocket: CountingWebSocket, waitForGateway: 30000 });
    let settled = false;
    connecting.then(() => { settled = true; }, () => { settled = true; });
    await waitFor(() => settled || (attempts >= 2 && Date.now() - calledAt >= 2000), "two refused attempts and two seconds");
    assert.equal(settled, false, "connect() still waits");
    await gateway.start();
    const client = await connecting;
    t.after(() => client.close());
    assert.equal(client.state, "open");
    assert.equal((await client.device.version()).version, "1.0.0");

    // A port the reader does not have: connect() says so instead of resolving.
    await assert.rejects(connect(gateway.url, { ...options, openPort: 7 }),
      (e) => e instanceof ReplyError && e.reason === "DEVICE_FAILED" && e.act === "openPort");
  });

  test("across a restart: requests fail fast while disconnected unless they wait, the port is reopened, state events follow", async (t) => {
    const gateway = await new Gateway(executable).start();
    t.after(() => gateway.dispose());
    const client = await connect(gateway.url, { ...options, timeout: 60000, openPort: 1001, reconnect: { initialDelay: 50, maxDelay: 400 } });
    t.after(() => client.close());
    const events = [];
    client.on("close", (e) => events.push(`close:${e.willReconnect}`));
    client.on("open", (w, info) => events.push(`open:${info.reconnected}`));
    client.on("state", (state) => events.push(state));
    assert.equal((await client.m1.find()).found, true, "connect() opened the port");

    await gateway.stop();
    await waitFor(() => client.state === "reconnecting", "the client to notice the stop");
    // Fails at once: with a 60 s timeout a waiting request would end the test by its deadline.
    await assert.rejects(client.device.beep(),
      (e) => e instanceof ConnectionError && e.reason === "NOT_CONNECTED" && e.act === "beep");
    const waiting = client.request("cardM1Find", {}, { waitForConnection: true });

    await gateway.start();
    // A fresh gateway process starts with the port closed; the option reopened
    // it before the waiting request went out.
    assert.equal((await waiting).found, true);
    assert.deepEqual(client.capabilities, ALL_MODULES);

    await client.close();
    assert.deepEqual(events, ["close:true", "reconnecting", "open", "open:true", "closed", "close:false"]);
    await assert.rejects(client.device.version(), (e) => e instanceof ConnectionError && e.reason === "CLOSED");
  });

  test("a card watch: events by callback and by iterator, set up again after a restart, stopped by stop()", async (t) => {
    const gateway = await new Gateway(executable).start();
    t.after(() => gateway.dispose());
    const client = await connect(gateway.url, { ...options, openPort: 1001, reconnect: { initialDelay: 50, maxDelay: 400 } });
    t.after(() => client.close());

    // The iterator: the tag lies on the reader, so it is announced at once.
    const cards = client.cards({ kinds: ["iso15693"], interval: 100 });
    assert.deepEqual((await cards.next()).value, { event: "present", kind: "iso15693", uid: "E004015012345678" });
    await cards.return();

    const seen = [];
    const watch = await client.watchCards({ kinds: "idcard,bank", interval: 100 }, (ev) => seen.push(`${ev.event} ${ev.kind}`));
    assert.deepEqual([watch.watching, watch.interval], [["idcard", "bank"], 100]);
    await waitFor(() => seen.length === 2, "both cards announced");
    assert.deepEqual(seen.sort(), ["present bank", "present idcard"]);

    // A new gateway process knows nothing of the watch: the client sets it up again.
    await gateway.stop();
    await waitFor(() => client.state === "reconnecting", "the client to notice the stop");
    await gateway.start();
    await waitFor(() => seen.length === 4, "the cards announced again on the new connection");
    assert.ok(watch.active);

    await watch.stop();
    assert.equal(watch.active, false);
    const reply = await client.request("unwatchCards");
    assert.deepEqual(reply, { watching: [] });
    await assert.rejects(client.watchCards({ kinds: ["idcard", "floppy"] }),
      (e) => e instanceof ReplyError && e.reason === "BAD_PARAMETER" && e.retData.unknownKind === "floppy");
  });
});
