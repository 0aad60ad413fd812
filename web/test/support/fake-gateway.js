// A stand-in gateway for client tests that need a server misbehaving on
// purpose (silent, out of order, dropping the connection). Binds 127.0.0.1 on
// a port the system picks.
import { WebSocketServer } from "ws";

export const WELCOME = {
  _act: "welcome", code: 0, info: "Connected to Card Reader Service", functionName: "welcome",
  retData: { version: "1.0.0", capabilities: ["device", "idcard"] },
};

export function reply(request, code, retData, extra = {}) {
  const out = { _act: request._act, _tflag: request._tflag, code, info: code === 0 ? "ok" : "failed", functionName: request._act };
  if (retData !== undefined) out.retData = retData;
  return Object.assign(out, extra);
}

/**
 * onMessage(request, socket, rawText) decides what to send back (or nothing).
 * options.welcome = false keeps the welcome back.
 */
export async function startFakeGateway(onMessage, options = {}) {
  const server = new WebSocketServer({ host: "127.0.0.1", port: options.port ?? 0 });
  await new Promise((resolve, reject) => {
    server.once("listening", resolve);
    server.once("error", reject);
  });
  const received = [];
  server.on("connection", (socket) => {
    if (options.welcome !== false) socket.send(JSON.stringify(WELCOME));
    socket.on("message", (data) => {
      const text = data.toString();
      const request = JSON.parse(text);
      received.push({ text, request });
      onMessage(request, socket, text);
    });
  });
  const port = server.address().port;
  return {
    port,
    url: `ws://127.0.0.1:${port}/`,
    received,
    server,
    /** Drops every connection without a close handshake, as a crashing server would. */
    dropClients() {
      for (const client of server.clients) client.terminate();
    },
    close() {
      for (const client of server.clients) client.terminate();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** Polls `check` until it returns a truthy value or the deadline passes. */
export async function waitFor(check, what, timeoutMs = 10000, stepMs = 20) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}
