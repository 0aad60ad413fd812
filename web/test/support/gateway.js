// Runs the real gateway with the simulated reader for tests: a temporary
// executable directory holding copies of pellavoxserver and libkelbo.so, a
// config/server.conf with a free loopback port and every module switched on.
// Only the process started here is ever signalled, by its pid.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { waitFor } from "./fake-gateway.js";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

export const ALL_MODULES = ["device", "idcard", "cpu-contact", "cpu-contactless", "magnetic",
  "m1card", "ic4442", "iso15693", "other"];

/**
 * The gateway executable: $PELLAVOX_SERVER, else build/bin/pellavoxserver.
 * Returns null when neither exists (tests then skip, saying why), but a path
 * given explicitly must exist.
 */
export function gatewayExecutable() {
  const given = process.env.PELLAVOX_SERVER;
  if (given) {
    if (!fs.existsSync(given)) throw new Error(`PELLAVOX_SERVER=${given} does not exist`);
    return path.resolve(given);
  }
  const built = path.join(repo, "build", "bin", "pellavoxserver");
  return fs.existsSync(built) ? built : null;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function welcomeArrives(url) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url);
    const done = (ok) => {
      ws.removeAllListeners();
      ws.on("error", () => {});
      ws.terminate();
      resolve(ok);
    };
    ws.on("message", (data) => done(JSON.parse(data.toString())._act === "welcome"));
    ws.on("error", () => done(false));
    ws.on("close", () => done(false));
  });
}

export class Gateway {
  /**
   * `allowedOrigins`, a function of the port, gives [security] allowed_origins
   * (the gateway's default, "*", otherwise).
   */
  constructor(executable, { modules = ALL_MODULES, allowedOrigins } = {}) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), "pellavox-web-"));
    for (const file of [executable, path.join(path.dirname(executable), "libkelbo.so")]) {
      const target = path.join(this.dir, path.basename(file));
      fs.copyFileSync(file, target);
      fs.chmodSync(target, 0o755);
    }
    this.modules = modules;
    this.allowedOrigins = allowedOrigins;
    this.child = null;
    this.output = "";
  }

  get url() {
    return `ws://127.0.0.1:${this.port}/`;
  }

  _writeConfig() {
    fs.mkdirSync(path.join(this.dir, "config"), { recursive: true });
    const lines = [
      "[server]", "host = 127.0.0.1", `port = ${this.port}`,
      "[service]", `pid_file = ${path.join(this.dir, "pellavox.pid")}`,
      "[logging]", "console_output = false",
      ...(this.allowedOrigins ? ["[security]", `allowed_origins = ${this.allowedOrigins(this.port)}`] : []),
      "[modules]",
      ...ALL_MODULES.map((m) => `${m} = ${this.modules.includes(m) ? "true" : "false"}`),
    ];
    fs.writeFileSync(path.join(this.dir, "config", "server.conf"), lines.join("\n") + "\n");
  }

  /** Starts the gateway (on the same port as before when restarting) and waits for its welcome. */
  async start() {
    if (!this.port) this.port = await freePort();
    this._writeConfig();
    const child = spawn(path.join(this.dir, "pellavoxserver"), [], { cwd: this.dir, stdio: ["ignore", "pipe", "pipe"] });
    this.child = child;
    this.exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    const keep = (chunk) => { this.output = (this.output + chunk.toString()).slice(-8000); };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    let gone = false;
    this.exited.then(() => { gone = true; });
    try {
      await waitFor(async () => {
        if (gone) throw new Error(`gateway exited early:\n${this.output}`);
        return welcomeArrives(this.url);
      }, `the gateway's welcome on ${this.url}`, 20000, 50);
    } catch (err) {
      await this.stop();
      throw err;
    }
    return this;
  }

  /** SIGINT to our own child, then wait for it to end (SIGKILL after a deadline). */
  async stop() {
    const child = this.child;
    if (!child) return;
    this.child = null;
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGINT");
      const timer = setTimeout(() => child.kill("SIGKILL"), 15000);
      await this.exited;
      clearTimeout(timer);
    }
  }

  async dispose() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
