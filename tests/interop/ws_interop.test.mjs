// The npm package `ws` against the echo server whose path is in
// ECHO_SERVER: text both ways, ping/pong, 60,000-byte messages, a
// fragmented message, a clean close. Run with `node --test`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

const WAIT_MS = 10000;
let server;
let url;

function withTimeout(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), WAIT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function connect() {
  const ws = new WebSocket(url);
  await withTimeout(once(ws, 'open'), 'open');
  return ws;
}

async function nextMessage(ws) {
  const [data, isBinary] = await withTimeout(once(ws, 'message'), 'a message');
  assert.equal(isBinary, false);
  return data.toString();
}

before(async () => {
  const exe = process.env.ECHO_SERVER;
  assert.ok(exe, 'ECHO_SERVER must name the echo server executable');
  server = spawn(exe, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: server.stdout });
  const [line] = await withTimeout(once(lines, 'line'), 'the port line');
  const match = /^port (\d+)$/.exec(line);
  assert.ok(match, `unexpected first line: ${line}`);
  url = `ws://127.0.0.1:${match[1]}/`;
});

after(async () => {
  if (!server) return;
  const exited = once(server, 'exit');
  server.stdin.end();
  const [code] = await withTimeout(exited, 'the echo server to stop');
  assert.equal(code, 0);
});

test('text messages go both ways', { timeout: WAIT_MS }, async () => {
  const ws = await connect();
  for (const text of ['hello', '', '{"_act":"beep"}', 'ünïcödé ✓']) {
    ws.send(text);
    assert.equal(await nextMessage(ws), text);
  }
  ws.close();
  await withTimeout(once(ws, 'close'), 'close');
});

test('a ping is answered with a pong carrying its payload', { timeout: WAIT_MS }, async () => {
  const ws = await connect();
  ws.ping(Buffer.from('are you there'));
  const [payload] = await withTimeout(once(ws, 'pong'), 'the pong');
  assert.equal(payload.toString(), 'are you there');
  ws.close();
  await withTimeout(once(ws, 'close'), 'close');
});

test('60,000-byte messages go both ways', { timeout: WAIT_MS }, async () => {
  const ws = await connect();
  const big = Array.from({ length: 60000 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  ws.send(big);
  assert.equal(await nextMessage(ws), big);
  ws.close();
  await withTimeout(once(ws, 'close'), 'close');
});

test('a fragmented message arrives as one', { timeout: WAIT_MS }, async () => {
  const ws = await connect();
  ws.send('frag', { fin: false });
  ws.send('ment', { fin: false });
  ws.send('ed', { fin: true });
  assert.equal(await nextMessage(ws), 'fragmented');
  ws.close();
  await withTimeout(once(ws, 'close'), 'close');
});

test('a close is answered with the same code', { timeout: WAIT_MS }, async () => {
  const ws = await connect();
  ws.close(1000, 'done');
  const [code] = await withTimeout(once(ws, 'close'), 'close');
  assert.equal(code, 1000);
});
