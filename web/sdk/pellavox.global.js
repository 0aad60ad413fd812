/*
 * Pellavox JavaScript client: one promise per card-reader request.
 *
 * This file is a plain script: loaded with <script src> it defines the global
 * `Pellavox`, which is what a page opened from disk (file://) needs, because
 * browsers refuse module scripts there. Pages served over http(s), bundlers and
 * Node import the ES module `pellavox.js` beside it, which re-exports the same
 * objects. No dependencies, no build step.
 */
(function (root) {
  "use strict";

  const DEFAULT_URL = "ws://127.0.0.1:17798/";

  /** Result codes of the gateway's replies. */
  const Codes = Object.freeze({ OK: 0, FAILED: 400, UNKNOWN_ACTION: 404, INTERNAL: 500 });

  /** Block and sector layout of the M1 (1K) card the gateway serves. */
  const M1_SECTORS = 16;
  const M1_BLOCKS_PER_SECTOR = 4;

  // ---------------------------------------------------------------- errors

  class PellavoxError extends Error {
    constructor(message, act) {
      super(message);
      this.name = "PellavoxError";
      /** The action of the request that failed (empty for connection-level failures). */
      this.act = act || "";
    }
  }

  // ---------------------------------------------------------------- failure reasons
  //
  // The gateway's failure replies are a fixed set of texts (Chinese, in
  // `info`). Each maps to a reason a program can branch on and to an English
  // message that says what to do; `err.info` keeps the original text. Codes
  // 404 and 500 need no text: the code alone says it.

  const ReplyReasons = Object.freeze([
    "LIBRARY_NOT_LOADED", "UNKNOWN_ACTION", "BAD_PARAMETER", "OUT_OF_RANGE", "CARD_NOT_FOUND",
    "WRONG_CARD", "AUTH_FAILED", "READ_FAILED", "WRITE_FAILED", "DEVICE_FAILED", "INTERNAL", "UNKNOWN",
  ]);

  const PORT_HINT = "if the card is there, the port may be closed (a gateway restart or another page's "
    + "closePort closes it for every page): call device.openPort()";
  const NO_CARD = `put the card on the reader; ${PORT_HINT}`;
  const M1_SESSION = "find the card and authenticate the block's sector first, in this order "
    + "(m1.readBlock / m1.readValue with { key } do both)";

  const FAILURE_TEXTS = {
    "未加载动态库": ["LIBRARY_NOT_LOADED", "the gateway runs without the reader's library: put the reader "
      + "vendor's kelbo.dll (Windows) or libkelbo.so (Linux) beside the gateway's executable and restart the gateway"],
    "Missing _act parameter": ["BAD_PARAMETER", "the request names no action"],
    "APDU指令参数错误": ["BAD_PARAMETER", "the APDU is missing: pass it as hex digits, e.g. \"00A40400\""],
    "缺少APDU参数": ["BAD_PARAMETER", "the APDU is missing: pass it as hex digits, e.g. \"00A40400\""],
    "M1卡缺少地址参数": ["BAD_PARAMETER", "the block address is missing: pass a block number 0 to 63"],
    "15693卡缺少地址参数": ["BAD_PARAMETER", "the block address is missing: pass a block number"],
    "M1卡密钥格式错误": ["BAD_PARAMETER", "the key is not hex: give 12 hex digits, e.g. \"FFFFFFFFFFFF\""],
    "M1卡密钥长度错误": ["BAD_PARAMETER", "the key must be 6 bytes: give 12 hex digits, e.g. \"FFFFFFFFFFFF\""],
    "M1卡数据格式错误": ["BAD_PARAMETER", "the block data is not hex: give 32 hex digits (16 bytes)"],
    "M1卡数据长度错误": ["BAD_PARAMETER", "the block data must be 16 bytes: give 32 hex digits"],
    "15693卡数据格式错误": ["BAD_PARAMETER", "the block data is not hex: give 8 hex digits (4 bytes)"],
    "15693卡数据长度错误": ["BAD_PARAMETER", "the block data must be 4 bytes: give 8 hex digits"],
    "超出卡片数据范围": ["OUT_OF_RANGE", "the address is beyond the card: the M1 card has blocks 0 to 63"],
    "无效的页码参数": ["OUT_OF_RANGE", "there is no such page: the social security card has pages 1 to 3"],
    "M1卡寻卡失败": ["CARD_NOT_FOUND", `no M1 card answered: ${NO_CARD}`],
    "15693卡寻卡失败": ["CARD_NOT_FOUND", `no ISO 15693 tag answered: ${NO_CARD}`],
    "CPU卡上电失败": ["CARD_NOT_FOUND", `no contact CPU card answered: insert the card into the reader's slot; ${PORT_HINT}`],
    "CPU卡复位失败": ["CARD_NOT_FOUND", `no contact CPU card answered: insert the card into the reader's slot; ${PORT_HINT}`],
    "CPU卡非接触式上电失败": ["CARD_NOT_FOUND", `no contactless CPU card answered: ${NO_CARD}`],
    "激活卡片失败": ["CARD_NOT_FOUND", `no bank card answered: ${NO_CARD}`],
    "读取身份证失败": ["CARD_NOT_FOUND", `no identity card could be read: ${NO_CARD}`],
    "读取证件类型不正确": ["WRONG_CARD", "the card on the reader is not a resident identity card"],
    "M1卡认证失败": ["AUTH_FAILED", "the key does not open this sector: check the key and its type (A or B); "
      + "if the key is right, find the card first (m1.find), or use m1.readBlock / m1.readValue with { key }"],
    "M1卡读取失败": ["READ_FAILED", `the block could not be read: ${M1_SESSION}; the card may also have left the reader`],
    "M1卡读值失败": ["READ_FAILED", `the value could not be read: the block must be a value block (not block 0, `
      + `not a sector trailer); ${M1_SESSION}`],
    "15693卡读取失败": ["READ_FAILED", `the tag's block could not be read: check the block number; ${NO_CARD}`],
    "15693卡信息获取失败": ["READ_FAILED", `the tag's system information could not be read: ${NO_CARD}`],
    "银行卡号读取失败": ["READ_FAILED", "the bank card was found but its number could not be read: "
      + "hold the card still on the reader and try again"],
    "CPU卡非接触式APDU执行失败": ["READ_FAILED", "the contactless card did not answer the APDU: power it on first "
      + "(cpu.contactlessPowerOn()) and keep it on the reader"],
    "M1卡写入失败": ["WRITE_FAILED", `the block could not be written (block 0 never can): ${M1_SESSION}`],
    "M1卡增值失败": ["WRITE_FAILED", `the value could not be incremented: the block must be a value block `
      + `(m1.initValue) and the amount not negative; ${M1_SESSION}`],
    "M1卡减值失败": ["WRITE_FAILED", `the value could not be decremented: the block must be a value block `
      + `(m1.initValue) and the amount not negative; ${M1_SESSION}`],
    "M1卡初始化值失败": ["WRITE_FAILED", `the value block could not be set up (not block 0, not a sector `
      + `trailer): ${M1_SESSION}`],
    "15693卡写入失败": ["WRITE_FAILED", `the tag could not be written: check the block number or AFI; ${NO_CARD}`],
    "端口打开失败": ["DEVICE_FAILED", "the reader's port could not be opened: check that the reader is plugged "
      + "in and the port number (1001 for USB)"],
    "端口关闭失败": ["DEVICE_FAILED", "the reader's port could not be closed: check that the reader is plugged in"],
    "蜂鸣器响应失败": ["DEVICE_FAILED", "the buzzer did not sound: open the port first (device.openPort())"],
    "天线打开失败": ["DEVICE_FAILED", "the antenna could not be switched on: open the port first (device.openPort())"],
    "天线关闭失败": ["DEVICE_FAILED", "the antenna could not be switched off: open the port first (device.openPort())"],
    "序列号获取失败": ["DEVICE_FAILED", "the reader's serial number could not be read: open the port first "
      + "(device.openPort())"],
    "端口未打开": ["DEVICE_FAILED", "the reader's port is closed: open it first (device.openPort()), then watch"],
    "卡片类型参数错误": ["BAD_PARAMETER", "a kind to watch is not one of idcard, m1card, cpu-contact, "
      + "cpu-contactless, iso15693, bank (retData.unknownKind names it)"],
    "未启用可监视的卡片类型": ["BAD_PARAMETER", "no card kind is enabled in the gateway's [modules]: name the "
      + "kinds to watch, e.g. { kinds: [\"idcard\"] }"],
    "监视间隔参数错误": ["BAD_PARAMETER", "the interval must be a whole number of milliseconds (100 to 5000)"],
  };

  /**
   * The reason and the English message for a reply whose code is not 0.
   * Exported as explainReply for pages that handle envelopes themselves.
   */
  function explainReply(reply, act) {
    const code = Number(reply && reply.code);
    const info = reply && typeof reply.info === "string" ? reply.info : "";
    const known = FAILURE_TEXTS[info];
    if (code === Codes.FAILED && known) return { reason: known[0], message: known[1] };
    if (code === Codes.UNKNOWN_ACTION) {
      const name = info.replace(/^Unknown action: /, "") || act || "";
      return { reason: "UNKNOWN_ACTION", message: `the gateway has no action "${name}": check the name (it is case-sensitive)` };
    }
    if (code === Codes.INTERNAL) {
      return {
        reason: "INTERNAL",
        message: "the gateway could not process the request; the usual cause is a numeric field that is "
          + "missing or not a decimal number (addr of m1.auth, amounts, page, startAddr, batchSize, offset, AFI)",
      };
    }
    return { reason: "UNKNOWN", message: `the gateway refused the request (code ${code}${info ? `: ${info}` : ""})` };
  }

  /** The gateway answered with a code other than 0. */
  class ReplyError extends PellavoxError {
    constructor(reply, act) {
      const code = Number(reply.code);
      const info = typeof reply.info === "string" ? reply.info : "";
      const name = act || reply._act;
      const { reason, message } = explainReply(reply, name);
      super(`${name}: ${message}`, name);
      this.name = "ReplyError";
      this.code = code;
      /** What to branch on: one of ReplyReasons. */
      this.reason = reason;
      /** The gateway's own text, as received. */
      this.info = info;
      /** Failure replies of some actions still carry a result (e.g. `{"authenticated":false,...}`). */
      this.retData = reply.retData === undefined ? null : reply.retData;
      /** The whole reply as received. */
      this.reply = reply;
    }
  }

  /** No reply arrived within the request timeout. */
  class TimeoutError extends PellavoxError {
    constructor(act, timeout) {
      super(`${act}: no reply within ${timeout} ms`, act);
      this.name = "TimeoutError";
      this.timeout = timeout;
    }
  }

  /**
   * The connection failed, dropped or was closed before the reply arrived.
   * `reason` says which, in a word a program can branch on:
   *   BROWSER_BLOCKED      the browser refused the page a connection to the local
   *                        network (see "Local network access" below)
   *   GATEWAY_UNREACHABLE  nothing answered, or the connection closed before the welcome
   *   NO_WELCOME           connected, but no welcome came in time
   *   CONNECTION_LOST      the connection dropped, or a send failed
   *   NOT_CONNECTED        a request made while (re)connecting, without waitForConnection
   *   CLOSED               the client was closed, or is not connected
   */
  class ConnectionError extends PellavoxError {
    constructor(message, act, reason = "CONNECTION_LOST") {
      super(message, act);
      this.name = "ConnectionError";
      this.reason = reason;
    }
  }

  // ---------------------------------------------------------------- local network access
  //
  // Since Chrome 147 (Edge and the other Chromium browsers follow), a page from
  // a public origin may reach 127.0.0.1 or the LAN only with the user's "local
  // network access" permission or the LocalNetworkAccessAllowedForUrls policy.
  // What Chromium 156 showed us (page on 127.0.0.1 marked public with
  // --ip-address-space-overrides, gateway on another port, headless):
  //
  // - A blocked WebSocket closes with 1006 within milliseconds, and a blocked
  //   fetch() rejects with "TypeError: Failed to fetch": exactly what a port
  //   where nothing listens gives. Resource timing entries are alike too
  //   (status 0, no timings). Only the console tells them apart
  //   (ERR_BLOCKED_BY_LOCAL_NETWORK_ACCESS_CHECKS against ERR_CONNECTION_REFUSED).
  // - For an address like 127.0.0.1 the browser asks for the permission before
  //   it knows whether anything listens: without a policy, headless Chromium
  //   turns the question into "denied" for a running gateway and a closed port
  //   alike. Once denied, nothing reaches the port at all.
  // - So the permission state is the one thing a page can go by. It reads
  //   "granted" under the policy or once the user allowed (a failure then means
  //   the gateway is not running); "denied" once refused, and inside an iframe
  //   without allow="loopback-network"; "prompt" on intranet pages, which need
  //   no permission to reach loopback. On a plain-http page (not a secure
  //   context) it reads "denied" even where the connection is let through, as
  //   from an intranet page, so it says nothing there.
  // - A fetch() with targetAddressSpace is what makes the browser ask the user,
  //   and it waits for the answer. Chromium 156 names the permissions
  //   "loopback-network" and "local-network" (also the iframe `allow` features);
  //   "local-network-access" is the earlier single name, still understood.
  //
  // Hence: a failed connection from a secure page whose permission ends
  // "denied" is BROWSER_BLOCKED, gateway running or not, since the browser
  // has to let the page through first. Anything else is GATEWAY_UNREACHABLE,
  // with a hint where the page cannot know more.

  // How long the permission question may stay open before we try the
  // WebSocket anyway: long enough for a person to read it.
  const ACCESS_PROMPT_WAIT = 60000;

  function isLoopbackHost(hostname) {
    const host = String(hostname).toLowerCase().replace(/^\[|\]$/g, "");
    return host === "localhost" || host.endsWith(".localhost") || host === "::1"
      || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
  }

  async function permissionState(names) {
    const permissions = root.navigator && root.navigator.permissions;
    if (!permissions || typeof permissions.query !== "function") return null;
    for (const name of names) {
      try {
        return (await permissions.query({ name })).state;
      } catch (err) {
        // A name this browser does not know (TypeError): try the next one.
      }
    }
    return null;
  }

  /**
   * What a served page needs before it connects to `url`, or null where
   * browsers never stand in the way: outside a browser, and on pages opened
   * from disk (file://). A page whose host name is 127.0.0.1 or localhost is
   * asked about too: the browser goes by where it placed the page, not by the
   * name (our tests serve a page from 127.0.0.1 that Chromium counts as
   * public). On a page that really is local the permission reads "prompt",
   * the status request shows no question, and a failure stays
   * GATEWAY_UNREACHABLE.
   */
  function networkAccessFor(url) {
    const page = root.location;
    if (!page || (page.protocol !== "http:" && page.protocol !== "https:")) return null;
    if (typeof root.fetch !== "function") return null;
    let target;
    try {
      target = new URL(url);
    } catch (err) {
      return null; // the WebSocket constructor reports the bad URL
    }
    const loopback = isLoopbackHost(target.hostname);
    return {
      loopback,
      pageOrigin: page.origin,
      secure: root.isSecureContext !== false,
      names: loopback ? ["loopback-network", "local-network-access"] : ["local-network", "local-network-access"],
      statusUrl: `${target.protocol === "wss:" ? "https:" : "http:"}//${target.host}/`,
    };
  }

  function unreachableMessage(url, detail) {
    return `the card-reader gateway is not reachable at ${url}${detail ? ` (${detail})` : ""}: is it running? `
      + "Start it (Windows: pellavoxserver.exe --start as administrator for the service, or pellavoxserver.exe "
      + "in a console; Linux: systemctl start pellavoxserver, or run pellavoxserver), and check the address "
      + "and port (default 17798)";
  }

  function blockedMessage(url, access) {
    return `the browser blocked this page (${access.pageOrigin}) from reaching the card-reader gateway at ${url}. `
      + 'Allow "local network access" for this site in the browser (site settings, from the icon beside the address), '
      + `or have the administrator add ${access.pageOrigin} to the LocalNetworkAccessAllowedForUrls policy. `
      + "The page must be served over HTTPS, and a page inside an iframe needs "
      + `allow="${access.loopback ? "loopback-network" : "local-network"}" on that iframe.`;
  }

  // ---------------------------------------------------------------- client

  function reconnectSettings(option) {
    if (option === false || option === null) return null;
    const given = typeof option === "object" ? option : {};
    return {
      initialDelay: given.initialDelay ?? 250,
      maxDelay: given.maxDelay ?? 5000,
      factor: given.factor ?? 2,
      maxAttempts: given.maxAttempts ?? Infinity,
    };
  }

  function messageText(data) {
    if (typeof data === "string") return data;
    // Text frames are strings in browsers and in `ws`; be tolerant of binary.
    return new TextDecoder().decode(data instanceof ArrayBuffer ? new Uint8Array(data) : data);
  }

  class PellavoxClient {
    /**
     * Prefer `Pellavox.connect()`, which also waits for the welcome message.
     */
    constructor(url = DEFAULT_URL, options = {}) {
      this.url = url;
      this.WebSocket = options.WebSocket || root.WebSocket;
      if (typeof this.WebSocket !== "function") {
        throw new TypeError("no WebSocket implementation: pass options.WebSocket");
      }
      this.timeout = options.timeout ?? 10000;
      this.connectTimeout = options.connectTimeout ?? (this.timeout || 10000);
      this.reconnect = reconnectSettings(options.reconnect ?? true);
      /** How long the first connection keeps trying while the gateway is not up yet, in ms. */
      this.waitForGateway = Math.max(0, Number(options.waitForGateway) || 0);
      /** Whether requests made while (re)connecting wait for the connection instead of failing. */
      this.waitForConnection = !!options.waitForConnection;
      /** The port to open after every (re)connection, or null. */
      this.openPort = options.openPort === undefined || options.openPort === null || options.openPort === false
        ? null : String(options.openPort);

      /** "idle" | "connecting" | "open" | "reconnecting" | "closed" */
      this.state = "idle";
      /** The welcome's result: `{version, capabilities}`; null before the first welcome. */
      this.welcome = null;

      this._socket = null;
      this._nextTag = 1;
      // Requests sent on the current socket, oldest first. Replies come back in
      // request order, so an untagged reply belongs to the head of this queue.
      // Timed-out entries stay (flagged `abandoned`) until their reply arrives,
      // so a late reply is never taken for a newer request's.
      this._sent = [];
      // Requests made while (re)connecting, sent once the welcome arrives.
      this._waiting = [];
      this._listeners = new Map();
      this._reconnectTimer = null;
      this._attempt = 0;
      this._closing = false;
      this._abortAttempt = null;
      this._openPromise = null;
      // The openPort request sent after the latest welcome, when asked for.
      this._portOpened = null;
      // The page's card watch (the gateway keeps one per connection), and the
      // watches by the tag of the watchCards request that set them, which the
      // gateway's cardEvent messages carry.
      this._watch = null;
      this._watchesByTag = new Map();

      this.idcard = idcardHelpers(this);
      this.cpu = cpuHelpers(this);
      this.m1 = m1Helpers(this);
      this.card44 = card44Helpers(this);
      this.iso15693 = iso15693Helpers(this);
      this.device = deviceHelpers(this);
      this.other = otherHelpers(this);
    }

    /** Capability names from the latest welcome (e.g. "device", "idcard", "m1card"). */
    get capabilities() {
      return (this.welcome && Array.isArray(this.welcome.capabilities)) ? this.welcome.capabilities.slice() : [];
    }

    /** Gateway protocol version from the latest welcome. */
    get version() {
      return this.welcome ? this.welcome.version : undefined;
    }

    has(capability) {
      return this.capabilities.includes(capability);
    }

    /**
     * Subscribe to "open" (welcome result, {reconnected}), "close" ({code, reason,
     * willReconnect}), "reconnecting" ({attempt, delay}), "state" (state),
     * "error" (an error no request receives: the port reopening failed),
     * "send" (raw text), "message" (raw text). Returns the unsubscribe function.
     */
    on(event, listener) {
      if (!this._listeners.has(event)) this._listeners.set(event, new Set());
      this._listeners.get(event).add(listener);
      return () => this.off(event, listener);
    }

    off(event, listener) {
      const set = this._listeners.get(event);
      if (set) set.delete(listener);
    }

    _emit(event, ...args) {
      const set = this._listeners.get(event);
      if (!set) return;
      for (const listener of [...set]) {
        try {
          listener(...args);
        } catch (err) {
          // A faulty listener must not break reply matching.
          setTimeout(() => { throw err; });
        }
      }
    }

    _setState(state) {
      if (this.state === state) return;
      this.state = state;
      this._emit("state", state);
    }

    /** Opens the connection and resolves with the welcome's result. */
    open() {
      if (this.state === "open") return Promise.resolve(this.welcome);
      if (this._openPromise) return this._openPromise;
      this._closing = false;
      this._setState("connecting");
      this._openPromise = this._firstAttempt().then(
        async (welcome) => {
          if (this._portOpened) {
            try {
              await this._portOpened;
            } catch (err) {
              this._openPromise = null;
              await this.close();
              throw err;
            }
          }
          this._openPromise = null;
          return welcome;
        },
        (err) => {
          this._openPromise = null;
          this._setState("closed");
          this._failWaiting(err);
          throw err;
        });
      return this._openPromise;
    }

    // The first connection: on a page from elsewhere, lets the browser ask the
    // user for local network access first, and names a refusal for what it is.
    // While the gateway is not up, tries again with the reconnection backoff
    // for up to waitForGateway ms: a desk PC starts the page and the gateway
    // at the same time.
    async _firstAttempt() {
      const access = networkAccessFor(this.url);
      if (access) await this._askAccess(access);
      const started = Date.now();
      const backoff = this.reconnect || reconnectSettings(true);
      for (let attempt = 1; ; attempt++) {
        try {
          return await this._attemptSocket();
        } catch (err) {
          if (err.reason !== "GATEWAY_UNREACHABLE" || this._closing) throw err;
          if (access) await this._explainUnreachable(err, access);
          const left = started + this.waitForGateway - Date.now();
          if (left <= 0 || err.permanent) {
            if (this.waitForGateway > 0) err.message += ` (kept trying for ${Date.now() - started} ms)`;
            throw err;
          }
          const delay = Math.min(left, backoff.maxDelay, backoff.initialDelay * Math.pow(backoff.factor, attempt - 1));
          await this._pause(delay);
        }
      }
    }

    // A refusal by the browser is BROWSER_BLOCKED (thrown); otherwise the
    // message gets what the page can tell about the browser's part.
    async _explainUnreachable(err, access) {
      const state = await permissionState(access.names);
      if (access.secure && state === "denied") {
        throw new ConnectionError(blockedMessage(this.url, access), "", "BROWSER_BLOCKED");
      }
      const hint = !access.secure
        ? "this page is not served over HTTPS, and a page from the internet reaches the gateway only from HTTPS"
        : state !== "granted" ? 'if the browser asked about "local network access", allow it' : "";
      if (hint && !err.message.includes(hint)) err.message += `; ${hint}`;
    }

    // A wait between first attempts that close() cuts short.
    _pause(ms) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          this._abortAttempt = null;
          resolve();
        }, ms);
        this._abortAttempt = () => {
          clearTimeout(timer);
          this._abortAttempt = null;
          reject(new ConnectionError(`connecting to ${this.url} was cancelled`, "", "CLOSED"));
        };
      });
    }

    // Unless the permission is granted already, a fetch() of the gateway's
    // status page, which is what makes the browser ask (and wait for the
    // answer). Its outcome does not matter: the WebSocket attempt tells.
    _askAccess(access) {
      return new Promise((resolve, reject) => {
        const controller = typeof AbortController === "function" ? new AbortController() : null;
        let timer = null;
        const settle = (err) => {
          if (!this._abortAttempt) return; // settled already
          this._abortAttempt = null;
          clearTimeout(timer);
          if (err) {
            if (controller) controller.abort();
            reject(err);
          } else {
            resolve();
          }
        };
        this._abortAttempt = () => settle(new ConnectionError(`connecting to ${this.url} was cancelled`, "", "CLOSED"));
        permissionState(access.names).then((state) => {
          if (state === "granted" || !this._abortAttempt) return undefined;
          if (controller) timer = setTimeout(() => controller.abort(), ACCESS_PROMPT_WAIT);
          return root.fetch(access.statusUrl, {
            targetAddressSpace: access.loopback ? "loopback" : "local",
            cache: "no-store",
            signal: controller ? controller.signal : undefined,
          });
        }).catch(() => {}).then(() => settle(null));
      });
    }

    // One connection attempt: resolves on the welcome, rejects on any failure
    // before it (refused, closed, no welcome in time).
    _attemptSocket() {
      return new Promise((resolve, reject) => {
        let socket;
        try {
          socket = new this.WebSocket(this.url);
        } catch (err) {
          const failure = new ConnectionError(`cannot connect to ${this.url}: ${err.message}`, "", "GATEWAY_UNREACHABLE");
          failure.permanent = true; // a malformed address stays malformed
          reject(failure);
          return;
        }
        this._socket = socket;
        let welcomed = false;
        const fail = (message, reason) => {
          if (welcomed) return;
          welcomed = true; // settle once
          this._abortAttempt = null;
          clearTimeout(timer);
          this._detach(socket);
          reject(new ConnectionError(message, "", reason));
        };
        this._abortAttempt = () => fail(`connecting to ${this.url} was cancelled`, "CLOSED");
        const timer = this.connectTimeout > 0
          ? setTimeout(() => fail(`no welcome from ${this.url} within ${this.connectTimeout} ms`, "NO_WELCOME"), this.connectTimeout)
          : null;

        socket.onerror = () => {
          // Browsers give no detail here; the close event that follows says enough.
        };
        socket.onclose = (event) => {
          if (!welcomed) {
            fail(unreachableMessage(this.url, `closed before the welcome, code ${event && event.code}`),
              "GATEWAY_UNREACHABLE");
            return;
          }
          this._onSocketClosed(socket, event);
        };
        socket.onmessage = (event) => {
          const text = messageText(event.data);
          this._emit("message", text);
          let reply;
          try {
            reply = JSON.parse(text);
          } catch (err) {
            reply = undefined;
          }
          if (!welcomed) {
            if (reply && reply._act === "welcome" && reply._tflag === undefined) {
              welcomed = true;
              this._abortAttempt = null;
              clearTimeout(timer);
              this._onWelcome(reply);
              resolve(this.welcome);
            }
            return;
          }
          this._onReply(reply, text);
        };
      });
    }

    _detach(socket) {
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      if (this._socket === socket) this._socket = null;
      try {
        socket.close();
      } catch (err) {
        // already closing
      }
    }

    _onWelcome(reply) {
      const reconnected = this.welcome !== null;
      this.welcome = reply.retData || { version: undefined, capabilities: [] };
      this._attempt = 0;
      this._setState("open");
      // The port is the reader's, shared by every page, and a restarted gateway
      // starts with it closed: reopen it before anything else goes out. The
      // gateway answers one connection's requests in order, so what follows
      // finds it open.
      this._portOpened = null;
      if (this.openPort !== null) {
        const opened = this.request("openPort", { port: this.openPort });
        this._portOpened = opened;
        if (reconnected) opened.catch((err) => this._emit("error", err));
        else opened.catch(() => {}); // open() reports it
      }
      this._emit("open", this.welcome, { reconnected });
      const waiting = this._waiting.splice(0);
      for (const entry of waiting) this._send(entry);
      // A new connection has no watch: set it up again (watching twice does
      // no harm, unlike writing a card twice). Cards on the reader are
      // announced again as present.
      if (reconnected && this._watch && this._watch.active) {
        this._watch._start().catch((err) => this._emit("error", err));
      }
    }

    _onReply(reply, text) {
      if (!reply || typeof reply !== "object") {
        const head = this._sent.shift();
        if (head) this._settle(head, null, new PellavoxError(`unreadable reply: ${text.slice(0, 80)}`, head.act));
        return;
      }
      if (reply._act === "welcome" && reply._tflag === undefined) {
        this._onWelcome(reply); // the gateway greets once per connection; harmless if repeated
        return;
      }
      if (reply._act === "cardEvent") {
        this._onCardEvent(reply);
        return;
      }
      let index = 0;
      if (reply._tflag !== undefined) {
        index = this._sent.findIndex((e) => String(e.tag) === String(reply._tflag));
        if (index < 0) return; // reply to a request given up on and already dropped
      } else if (this._sent.length === 0) {
        return;
      }
      const [entry] = this._sent.splice(index, 1);
      // Replies come in request order: abandoned requests older than this one
      // will not be answered any more.
      this._sent = this._sent.filter((e, i) => i >= index || !e.abandoned);
      if (Number(reply.code) === Codes.OK) {
        this._settle(entry, entry.envelope ? reply : (reply.retData === undefined ? null : reply.retData), null);
      } else {
        this._settle(entry, null, new ReplyError(reply, entry.act));
      }
    }

    _onCardEvent(reply) {
      const event = reply.retData || {};
      this._emit("cardEvent", event);
      const watch = this._watchesByTag.get(String(reply._tflag));
      if (watch && watch.active) watch._deliver(event);
    }

    /**
     * Tells `onEvent` of every card placed on the reader or taken off it:
     * `{event: "present" | "removed", kind, uid}`. At the start, one "present"
     * for each watched card already there. `kinds`: an array or a
     * comma-separated text of "idcard", "m1card", "cpu-contact",
     * "cpu-contactless", "iso15693", "bank" (default: the gateway's enabled
     * modules); `interval`: ms between looks (default 300, 100 to 5000).
     * Resolves with the watch (`stop()`) once the gateway has accepted it;
     * rejects with ReplyError (port closed, unknown kind). One watch per
     * client: a new one replaces the last. Set up again after a reconnection.
     */
    async watchCards(options = {}, onEvent = () => {}) {
      if (typeof options === "function") [options, onEvent] = [{}, options];
      const params = {};
      if (options.kinds !== undefined) {
        params.kinds = Array.isArray(options.kinds) ? options.kinds.join(",") : String(options.kinds);
      }
      if (options.interval !== undefined) params.interval = options.interval;
      const watch = new CardWatch(this, params, onEvent);
      await watch._start();
      const previous = this._watch;
      this._watch = watch;
      if (previous && previous !== watch) previous._end();
      return watch;
    }

    /**
     * The same as an async iterator: `for await (const ev of reader.cards())`.
     * Leaving the loop ends the watch.
     */
    async* cards(options = {}) {
      const queue = [];
      let wake = null;
      const watch = await this.watchCards(options, (event) => {
        queue.push(event);
        if (wake) wake();
      });
      watch._onEnd = () => {
        if (wake) wake();
      };
      try {
        for (;;) {
          while (queue.length > 0) yield queue.shift();
          if (!watch.active) return;
          await new Promise((resolve) => { wake = resolve; });
          wake = null;
        }
      } finally {
        await watch.stop();
      }
    }

    _settle(entry, value, error) {
      clearTimeout(entry.timer);
      if (entry.abandoned) return;
      entry.abandoned = true;
      if (error) entry.reject(error);
      else entry.resolve(value);
    }

    _onSocketClosed(socket, event) {
      this._detach(socket);
      const willReconnect = !this._closing && this.reconnect !== null;
      const err = new ConnectionError(`connection to ${this.url} lost (code ${event && event.code})`, "", "CONNECTION_LOST");
      const sent = this._sent.splice(0);
      for (const entry of sent) this._settle(entry, null, new ConnectionError(err.message, entry.act, err.reason));
      this._emit("close", { code: event && event.code, reason: (event && event.reason) || "", willReconnect });
      if (willReconnect) {
        this._setState("reconnecting");
        this._scheduleReconnect();
      } else {
        this._setState("closed");
        this._failWaiting(err);
      }
    }

    _scheduleReconnect() {
      const r = this.reconnect;
      if (this._attempt >= r.maxAttempts) {
        this._setState("closed");
        this._failWaiting(new ConnectionError(`gave up reconnecting to ${this.url} after ${this._attempt} attempts`, "", "GATEWAY_UNREACHABLE"));
        return;
      }
      this._attempt += 1;
      const delay = Math.min(r.maxDelay, r.initialDelay * Math.pow(r.factor, this._attempt - 1));
      this._emit("reconnecting", { attempt: this._attempt, delay });
      this._reconnectTimer = setTimeout(() => {
        this._reconnectTimer = null;
        if (this._closing) return;
        this._attemptSocket().catch(() => {
          if (!this._closing) this._scheduleReconnect();
        });
      }, delay);
    }

    _failWaiting(err) {
      const waiting = this._waiting.splice(0);
      for (const entry of waiting) this._settle(entry, null, new ConnectionError(err.message, entry.act, err.reason));
    }

    /**
     * Sends one request and resolves with the reply's `retData` (or the whole
     * reply with `{envelope: true}`). Rejects with ReplyError when the code is
     * not 0, TimeoutError, or ConnectionError. While the client is not
     * connected it rejects at once (NOT_CONNECTED, or CLOSED once closed),
     * unless `waitForConnection` (here or in the client's options) asks it to
     * wait for the welcome, within its timeout.
     */
    request(act, params = {}, options = {}) {
      if (typeof act !== "string" || act === "") {
        return Promise.reject(new TypeError("request needs an action name"));
      }
      const timeout = options.timeout ?? this.timeout;
      return new Promise((resolve, reject) => {
        const entry = {
          tag: this._nextTag++, act, params, envelope: !!options.envelope,
          resolve, reject, timer: null, abandoned: false,
        };
        if (timeout > 0) {
          entry.timer = setTimeout(() => {
            const waitIndex = this._waiting.indexOf(entry);
            if (waitIndex >= 0) this._waiting.splice(waitIndex, 1);
            // A sent entry stays queued (abandoned) to keep replies in step.
            if (!entry.abandoned) {
              entry.abandoned = true;
              reject(new TimeoutError(act, timeout));
            }
          }, timeout);
        }
        const wait = options.waitForConnection ?? this.waitForConnection;
        if (this.state === "open") {
          this._send(entry);
        } else if ((this.state === "connecting" || this.state === "reconnecting") && wait) {
          this._waiting.push(entry);
        } else if (this.state === "connecting" || this.state === "reconnecting") {
          this._settle(entry, null, new ConnectionError(
            `${act}: not connected to the card-reader gateway at ${this.url} (${this.state}): try again once `
            + "the state is \"open\", or pass { waitForConnection: true } to wait for it", act, "NOT_CONNECTED"));
        } else {
          this._settle(entry, null, new ConnectionError(
            `${act}: not connected to the card-reader gateway at ${this.url}: call open() or connect() first`, act, "CLOSED"));
        }
      });
    }

    _send(entry) {
      if (entry.abandoned) return;
      // `_act` and `_tflag` first: the gateway picks fields out by the first
      // occurrence of their key.
      const message = { _act: entry.act, _tflag: entry.tag };
      for (const [key, value] of Object.entries(entry.params || {})) {
        if (key === "_act" || key === "_tflag" || value === undefined || value === null) continue;
        message[key] = value;
      }
      const text = JSON.stringify(message);
      this._sent.push(entry);
      try {
        this._socket.send(text);
      } catch (err) {
        this._sent.splice(this._sent.indexOf(entry), 1);
        this._settle(entry, null, new ConnectionError(`send failed: ${err.message}`, entry.act, "CONNECTION_LOST"));
        return;
      }
      this._emit("send", text);
    }

    /** Closes the connection for good; pending requests reject with ConnectionError. */
    close() {
      this._closing = true;
      if (this._watch) this._watch._end();
      clearTimeout(this._reconnectTimer);
      this._reconnectTimer = null;
      if (this._abortAttempt) this._abortAttempt();
      const err = new ConnectionError("connection closed by the client", "", "CLOSED");
      for (const entry of this._sent.splice(0)) this._settle(entry, null, new ConnectionError(err.message, entry.act, err.reason));
      this._failWaiting(err);
      const socket = this._socket;
      if (!socket) {
        this._setState("closed");
        return Promise.resolve();
      }
      return new Promise((resolve) => {
        const done = () => {
          clearTimeout(grace);
          this._detach(socket);
          this._setState("closed");
          this._emit("close", { code: 1000, reason: "closed by the client", willReconnect: false });
          resolve();
        };
        // A peer that never answers the close frame must not hold us up.
        const grace = setTimeout(() => {
          if (typeof socket.terminate === "function") socket.terminate();
          done();
        }, 1000);
        socket.onclose = done;
        socket.onmessage = null;
        try {
          socket.close(1000);
        } catch (e) {
          done();
        }
      });
    }
  }

  /** A card watch of a client (`watchCards`): events go to its callback until `stop()`. */
  class CardWatch {
    constructor(client, params, onEvent) {
      this.client = client;
      this.params = params;
      this.onEvent = onEvent;
      /** False once stopped, replaced by another watch, or the client closed. */
      this.active = true;
      /** What the gateway watches: kinds and interval, from its latest answer. */
      this.watching = [];
      this.interval = 0;
      this._tag = null;
      this._onEnd = null;
    }

    async _start() {
      const reply = await this.client.request("watchCards", this.params, { envelope: true });
      if (this._tag !== null) this.client._watchesByTag.delete(this._tag);
      // Events carry this tag; they come after the reply, so none is missed.
      this._tag = String(reply._tflag);
      this.client._watchesByTag.set(this._tag, this);
      this.watching = (reply.retData && reply.retData.watching) || [];
      this.interval = (reply.retData && reply.retData.interval) || 0;
      return this;
    }

    _deliver(event) {
      try {
        this.onEvent(event);
      } catch (err) {
        setTimeout(() => { throw err; });
      }
    }

    _end() {
      if (!this.active) return;
      this.active = false;
      if (this._tag !== null) this.client._watchesByTag.delete(this._tag);
      if (this.client._watch === this) this.client._watch = null;
      if (this._onEnd) this._onEnd();
    }

    /** Ends the watch; no event reaches the callback afterwards. */
    async stop() {
      if (!this.active) return;
      const current = this.client._watch === this;
      this._end();
      if (current && this.client.state === "open") {
        await this.client.request("unwatchCards").catch(() => {});
      }
    }
  }

  /** Connects and resolves with a client once the gateway's welcome has arrived. */
  async function connect(url = DEFAULT_URL, options = {}) {
    const client = new PellavoxClient(url || DEFAULT_URL, options);
    await client.open();
    return client;
  }

  // ---------------------------------------------------------------- families

  function idcardHelpers(c) {
    return {
      /** Holder data and photo (`readIDCard`). */
      read: () => c.request("readIDCard"),
      /** Holder data, photo and fingerprint block (`readIDCardEX`). */
      readExtended: () => c.request("readIDCardEX"),
    };
  }

  function cpuHelpers(c) {
    return {
      powerOn: () => c.request("cpuPowerOn"),
      powerOff: () => c.request("cpuPowerOff"),
      reset: () => c.request("cpuReset"),
      /** Sample data: `cpuApdu` answers every command with one fixed response; no card is touched. */
      apdu: (apdu) => c.request("cpuApdu", { apdu }),
      /** Contactless card power-on (`mcardPowerOn`). */
      contactlessPowerOn: () => c.request("mcardPowerOn"),
      /** Contactless card APDU (`mcardRun`): response without the status words, sw1/sw2 as hex. */
      contactlessApdu: (apdu) => c.request("mcardRun", { apdu }),
    };
  }

  function m1Helpers(c) {
    // Find, then authenticate the sector of `addr`, then `read`: a card
    // answers block reads only within the one sector last authenticated
    // since it was found.
    async function withSector(addr, options, read) {
      const block = Number(addr);
      if (!Number.isInteger(block) || block < 0 || block >= M1_SECTORS * M1_BLOCKS_PER_SECTOR) {
        throw new RangeError(`block must be 0 to ${M1_SECTORS * M1_BLOCKS_PER_SECTOR - 1}`);
      }
      const opts = options || {};
      const card = await helpers.find();
      await helpers.auth(block, opts.key ?? "FFFFFFFFFFFF", opts.keyType ?? "A");
      return Object.assign({ uid: card.uid }, await read());
    }

    const helpers = {
      find: () => c.request("cardM1Find"),
      /** Authenticates the sector holding block `addr`. */
      auth: (addr, key = "FFFFFFFFFFFF", keyType = "A") => c.request("cardM1Auth", { addr, key, keyType }),
      read: (addr) => c.request("cardM1Read", { addr }),
      write: (addr, data) => c.request("cardM1Write", { addr, data }),
      increment: (addr, amount) => c.request("cardM1Inc", { addr, numValue: amount }),
      decrement: (addr, amount) => c.request("cardM1Dec", { addr, numValue: amount }),
      initValue: (addr, value) => c.request("cardM1InitValue", { addr, numInit: value }),
      /**
       * The value of a value block. With options (`{key, keyType}`, defaults
       * FFFFFFFFFFFF and "A") it finds the card and authenticates the block's
       * sector first; with the address alone it is the one request, for a
       * sector authenticated already.
       */
      readValue: (addr, options) => {
        if (options === undefined) return c.request("cardM1ReadValue", { addr });
        return withSector(addr, options, async () => {
          const r = await c.request("cardM1ReadValue", { addr });
          return { address: Number(r.address), value: Number(r.value) };
        });
      },
      /** Sample data: always succeeds; no card is touched. */
      restore: (addr) => c.request("cardM1Restore", { addr }),
      /** Sample data: always succeeds; no card is touched. */
      transfer: (addr) => c.request("cardM1Transfer", { addr }),

      /**
       * One block, in the order the card needs: find the card, authenticate
       * the block's sector (`{key, keyType}`, defaults FFFFFFFFFFFF and "A"),
       * read. Resolves with {uid, address, data}.
       */
      readBlock: (addr, options = {}) => withSector(addr, options, async () => {
        const r = await c.request("cardM1Read", { addr });
        return { address: Number(r.address), data: r.data };
      }),

      /**
       * Sample data: a generated test pattern of a 64-block card, not the card
       * on the reader. Pages of `cardM1BatchRead`, following `nextOffset` while `_more` is 1.
       * for await (const page of client.m1.batchRead({ batchSize: 16 })) page.blocks...
       */
      batchRead: async function* batchRead(options = {}) {
        const startAddr = options.startAddr ?? 0;
        const batchSize = options.batchSize ?? 4;
        let offset = options.offset ?? 0;
        if (!Number.isInteger(batchSize) || batchSize < 1) {
          throw new RangeError("batchSize must be a positive integer");
        }
        for (;;) {
          const page = await c.request("cardM1BatchRead", { startAddr, batchSize, offset });
          yield page;
          if (!page || page._more !== 1) return;
          if (!(page.nextOffset > offset)) {
            throw new PellavoxError(`cardM1BatchRead: nextOffset ${page.nextOffset} does not advance`, "cardM1BatchRead");
          }
          offset = page.nextOffset;
        }
      },

      /**
       * Finds the card, authenticates the sector and reads its four blocks.
       * Resolves with {uid, sector, keyType, blocks: [{address, data}], trailer}.
       */
      readSector: async (sector, options = {}) => {
        if (!Number.isInteger(sector) || sector < 0 || sector >= M1_SECTORS) {
          throw new RangeError(`sector must be 0 to ${M1_SECTORS - 1}`);
        }
        const key = options.key ?? "FFFFFFFFFFFF";
        const keyType = options.keyType ?? "A";
        const first = sector * M1_BLOCKS_PER_SECTOR;
        const card = await helpers.find();
        await helpers.auth(first, key, keyType);
        // One connection answers in order, so the four reads can be in flight together.
        const reads = [];
        for (let i = 0; i < M1_BLOCKS_PER_SECTOR; i++) reads.push(helpers.read(first + i));
        const blocks = (await Promise.all(reads)).map((b) => ({ address: Number(b.address), data: b.data }));
        return { uid: card.uid, sector, keyType, blocks, trailer: parseTrailer(blocks[M1_BLOCKS_PER_SECTOR - 1].data) };
      },
    };
    return helpers;
  }

  /** Splits a sector trailer (32 hex digits) into key A, access bits and key B. */
  function parseTrailer(hex) {
    if (typeof hex !== "string" || hex.length !== 32) return null;
    return { keyA: hex.slice(0, 12), accessBits: hex.slice(12, 20), keyB: hex.slice(20, 32) };
  }

  // Sample data, all nine: fixed answers built from the request, always
  // success; no card is touched (a PIN "verified" here proves nothing).
  function card44Helpers(c) {
    return {
      powerOn: (type) => c.request("card44PowerOn", { type }),
      powerOff: (type) => c.request("card44PowerOff", { type }),
      read: (type, offset, size) => c.request("card44Read", { type, offset, size }),
      write: (type, offset, size, data) => c.request("card44Write", { type, offset, size, data }),
      authPIN: (type, key) => c.request("card44AuthPIN", { type, key }),
      editPIN: (type, key) => c.request("card44EditPIN", { type, key }),
      /** Authentication count and remaining attempts (`card44AuthNum`). */
      authCount: (type) => c.request("card44AuthNum", { type }),
      readProtected: (type, offset, size) => c.request("card44ReadPro", { type, offset, size }),
      writeProtected: (type, offset, size) => c.request("card44WritePro", { type, offset, size }),
    };
  }

  function iso15693Helpers(c) {
    return {
      find: () => c.request("card15693Find"),
      info: () => c.request("card15693Info"),
      read: (addr) => c.request("card15693Read", { addr }),
      write: (addr, data) => c.request("card15693Write", { addr, data }),
      /** AFI in decimal (224 for 0xE0). */
      writeAFI: (afi) => c.request("card15693WriteAFI", { afidsiddata: afi }),
      // Sample data, these four: always succeed; the tag is not touched.
      writeDSFID: (dsfid) => c.request("card15693WriteDSFID", { afidsiddata: dsfid }),
      lock: (addr) => c.request("card15693Lock", { addr }),
      lockAFI: () => c.request("card15693LockAFI"),
      lockDSFID: () => c.request("card15693LockDSFID"),
    };
  }

  function deviceHelpers(c) {
    return {
      /** Opens the reader's port (1001 for USB). Card actions need an open port. */
      openPort: (port = 1001) => c.request("openPort", { port: String(port) }),
      closePort: (port) => c.request("closePort", { port: port === undefined ? undefined : String(port) }),
      beep: () => c.request("beep"),
      openAntenna: () => c.request("openAnt"),
      closeAntenna: () => c.request("closeAnt"),
      serialNumber: () => c.request("serialNum"),
      version: () => c.request("version"),
      capabilities: () => c.request("getCapabilities"),
      /** Plays nothing: echoes the text and reports success. */
      voice: (text) => c.request("voice", { text }),
    };
  }

  function otherHelpers(c) {
    return {
      /** Contactless bank card number and expiry (`readBankNO`). */
      bankNumber: () => c.request("readBankNO"),
      // Sample data: fixed tracks of a test card; the write writes nothing.
      magRead: () => c.request("magRead"),
      magWrite: (track1, track2, track3) => c.request("magWrite", { track1, track2, track3 }),
      /**
       * Sample data: three fixed pages of a fictional holder; no card is read.
       * Pages of `readSci` (social security card), following `page` while `_more` is 1.
       */
      socialSecurity: async function* socialSecurity(options = {}) {
        let page = options.page ?? 1;
        for (;;) {
          const result = await c.request("readSci", { page });
          yield result;
          if (!result || result._more !== 1) return;
          const next = Number(result.page) + 1;
          if (!(next > page)) {
            throw new PellavoxError(`readSci: page ${result.page} does not advance`, "readSci");
          }
          page = next;
        }
      },
    };
  }

  // ---------------------------------------------------------------- photo

  function base64ToBytes(b64) {
    const binary = atob(b64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function bytesToBase64(bytes) {
    let binary = "";
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    }
    return btoa(binary);
  }

  function readU32LE(b, at) {
    return (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;
  }

  /**
   * Decodes a `photoBase64` value. The gateway sends the reader's whole photo
   * buffer (38864 bytes), image plus unused tail; the image is cut to the size
   * its own header gives. Returns {bytes, mimeType, width, height}, or null for
   * an empty photo.
   */
  function decodePhoto(photoBase64) {
    if (typeof photoBase64 !== "string" || photoBase64 === "") return null;
    let bytes = base64ToBytes(photoBase64);
    let mimeType = "application/octet-stream";
    let width = 0;
    let height = 0;
    if (bytes.length >= 26 && bytes[0] === 0x42 && bytes[1] === 0x4d) { // "BM"
      mimeType = "image/bmp";
      const size = readU32LE(bytes, 2);
      if (size >= 26 && size <= bytes.length) bytes = bytes.subarray(0, size);
      width = readU32LE(bytes, 18) | 0;
      height = Math.abs(readU32LE(bytes, 22) | 0); // negative height: top-down rows
    } else if (bytes.length >= 24 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) {
      mimeType = "image/png";
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      width = view.getUint32(16);
      height = view.getUint32(20);
    } else if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) {
      mimeType = "image/jpeg";
    }
    return { bytes, mimeType, width, height };
  }

  /** A data: URL for an <img> element, or "" for an empty photo. */
  function photoDataUrl(photoBase64) {
    const photo = decodePhoto(photoBase64);
    return photo ? `data:${photo.mimeType};base64,${bytesToBase64(photo.bytes)}` : "";
  }

  /** A Blob of the image (for URL.createObjectURL or upload), or null. */
  function photoBlob(photoBase64) {
    const photo = decodePhoto(photoBase64);
    return photo ? new Blob([photo.bytes], { type: photo.mimeType }) : null;
  }

  const Pellavox = Object.freeze({
    DEFAULT_URL,
    Codes,
    connect,
    PellavoxClient,
    PellavoxError,
    ReplyError,
    ReplyReasons,
    explainReply,
    TimeoutError,
    ConnectionError,
    decodePhoto,
    photoDataUrl,
    photoBlob,
    parseTrailer,
  });

  root.Pellavox = Pellavox;
})(typeof globalThis !== "undefined" ? globalThis : this);
