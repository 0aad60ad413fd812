// ReplyError.reason: every failure text the gateway has maps to a reason the
// types declare, and real failure replies of the gateway (with the simulated
// reader) come out with the reason a page would branch on.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { connect, ReplyError, ReplyReasons } from "../sdk/pellavox.js";
import { gatewayFailureTexts } from "./support/failure-texts.js";
import { Gateway, gatewayExecutable } from "./support/gateway.js";

const executable = gatewayExecutable();
const skip = executable ? false : "no gateway executable (build it, or set PELLAVOX_SERVER)";
const HAN = /[\u4e00-\u9fff]/;
const sourceTexts = gatewayFailureTexts();

function declaredReasons() {
  const dts = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "../sdk/pellavox.d.ts"), "utf8");
  const union = dts.match(/export type ReplyReason =([^;]*);/);
  assert.ok(union, "pellavox.d.ts declares ReplyReason");
  return [...union[1].matchAll(/"([A-Z_]+)"/g)].map((m) => m[1]);
}

test("every failure text in the gateway's sources has a declared reason and an English message", () => {
  assert.deepEqual([...ReplyReasons].sort(), declaredReasons().sort(), "ReplyReasons and the d.ts union agree");
  assert.ok(sourceTexts.some((t) => HAN.test(t.info)) && sourceTexts.some((t) => t.code === 500),
    "the sources were found and read");
  const unmapped = [];
  for (const { code, info, file } of sourceTexts) {
    const err = new ReplyError({ _act: "someAction", code, info }, "someAction");
    if (err.reason === "UNKNOWN") unmapped.push(`${file}: ${code} ${info}`);
    assert.ok(ReplyReasons.includes(err.reason), err.reason);
    assert.equal(err.info, info);
    assert.doesNotMatch(err.message, HAN, `the message for ${info} is English`);
    assert.match(err.message, /^someAction: \S/);
  }
  assert.deepEqual(unmapped, [], "failure texts without a reason");
  const strange = new ReplyError({ _act: "beep", code: 400, info: "某种新错误" }, "beep");
  assert.equal(strange.reason, "UNKNOWN");
  assert.match(strange.message, /某种新错误/, "an unknown text is passed on rather than lost");
});

// Failing requests, by the state of the reader they need: the port still
// closed, then opened (the gateway reads reader-sim.conf at start: no card
// lies on this reader).
const PORT_CLOSED = [
  ["beep", {}, "DEVICE_FAILED"],
  ["openAnt", {}, "DEVICE_FAILED"],
  ["closeAnt", {}, "DEVICE_FAILED"],
  ["serialNum", {}, "DEVICE_FAILED"],
  ["openPort", { port: "7" }, "DEVICE_FAILED"],
  ["cardM1Read", { addr: 4 }, "READ_FAILED"],
  ["cardM1ReadValue", { addr: 4 }, "READ_FAILED"],
  ["cardM1Write", { addr: 5, data: "00112233445566778899AABBCCDDEEFF" }, "WRITE_FAILED"],
  ["cardM1Inc", { addr: 4, numValue: 1 }, "WRITE_FAILED"],
  ["cardM1Dec", { addr: 4, numValue: 1 }, "WRITE_FAILED"],
  ["cardM1InitValue", { addr: 4, numInit: 1 }, "WRITE_FAILED"],
  ["card15693Read", { addr: 3 }, "READ_FAILED"],
  ["card15693Info", {}, "READ_FAILED"],
  ["card15693Write", { addr: 3, data: "CAFEBABE" }, "WRITE_FAILED"],
  ["card15693WriteAFI", { afidsiddata: 224 }, "WRITE_FAILED"],
  ["mcardRun", { apdu: "0084000008" }, "READ_FAILED"],
];
const PORT_OPEN = [
  ["readIDCard", {}, "CARD_NOT_FOUND"],
  ["readIDCardEX", {}, "CARD_NOT_FOUND"],
  ["cardM1Find", {}, "CARD_NOT_FOUND"],
  ["card15693Find", {}, "CARD_NOT_FOUND"],
  ["cpuPowerOn", {}, "CARD_NOT_FOUND"],
  ["cpuReset", {}, "CARD_NOT_FOUND"],
  ["mcardPowerOn", {}, "CARD_NOT_FOUND"],
  ["readBankNO", {}, "CARD_NOT_FOUND"],
  ["cardM1Auth", { addr: 4, key: "FFFFFFFFFFFF", keyType: "A" }, "AUTH_FAILED"],
  ["cpuApdu", {}, "BAD_PARAMETER"],
  ["mcardRun", {}, "BAD_PARAMETER"],
  ["cardM1Read", {}, "BAD_PARAMETER"],
  ["card15693Read", {}, "BAD_PARAMETER"],
  ["cardM1Auth", { addr: 4, key: "not a key!!!" }, "BAD_PARAMETER"],
  ["cardM1Auth", { addr: 4, key: "FFFF" }, "BAD_PARAMETER"],
  ["cardM1Write", { addr: 5, data: "zz" }, "BAD_PARAMETER"],
  ["cardM1Write", { addr: 5, data: "0011" }, "BAD_PARAMETER"],
  ["card15693Write", { addr: 3, data: "zz" }, "BAD_PARAMETER"],
  ["card15693Write", { addr: 3, data: "0011" }, "BAD_PARAMETER"],
  ["cardM1BatchRead", { startAddr: 64 }, "OUT_OF_RANGE"],
  ["readSci", { page: 4 }, "OUT_OF_RANGE"],
  ["ReadIDCard", {}, "UNKNOWN_ACTION"],
  ["cardM1Auth", {}, "INTERNAL"],
];

describe("failure replies of the real gateway", { skip }, () => {
  let gateway;
  let client;

  before(async () => {
    gateway = new Gateway(executable);
    fs.writeFileSync(path.join(gateway.dir, "reader-sim.conf"),
      "[cards]\nidcard = no\nm1 = no\ncpu_contact = no\ncpu_contactless = no\niso15693 = no\nbank = no\n");
    await gateway.start();
    client = await connect(gateway.url, { WebSocket, timeout: 10000 });
  });

  after(async () => {
    if (client) await client.close();
    if (gateway) await gateway.dispose();
  });

  test("each maps to the expected reason, and its text is one the sources were found to hold", async () => {
    const known = new Set(sourceTexts.map((t) => t.info));
    const run = async (cases) => {
      for (const [act, params, reason] of cases) {
        const err = await client.request(act, params).then(() => null, (e) => e);
        const label = `${act} ${JSON.stringify(params)}`;
        assert.ok(err instanceof ReplyError, `${label}: ${err}`);
        assert.equal(err.reason, reason, `${label}: ${err.code} ${err.info}`);
        assert.ok(known.has(err.info) || err.code === 404, `${label}: "${err.info}" was not found in src/card`);
      }
    };
    await run(PORT_CLOSED);
    await client.device.openPort(1001);
    await run(PORT_OPEN);
  });
});
