// The demo page: every family of the gateway's actions through the client
// (window.Pellavox, from ../sdk/pellavox.global.js). A plain script, so the
// page works from disk as well as from any static server.
(function () {
  "use strict";

  const P = window.Pellavox;
  const $ = (id) => document.getElementById(id);
  const LOG_LIMIT = 300;
  const SHOWN_TEXT = 600; // a reply with a photo is ~52 000 characters

  let client = null;
  let autoRead = null; // the card watch of the Auto-read switch

  // ------------------------------------------------------------ connection

  const STATUS_TEXT = {
    idle: "Not connected",
    connecting: "Connecting…",
    open: "Connected",
    reconnecting: "Reconnecting…",
    closed: "Disconnected",
  };

  function setStatus(state, detail) {
    const el = $("status");
    el.dataset.state = state;
    el.textContent = detail || STATUS_TEXT[state] || state;
    const live = state === "open" || state === "connecting" || state === "reconnecting";
    $("connect").textContent = live ? "Disconnect" : "Connect";
    for (const button of document.querySelectorAll(".panels button:not(#log-clear)")) {
      button.disabled = !live;
    }
  }

  function showCapabilities(welcome) {
    const list = $("capabilities");
    list.textContent = "";
    const caps = welcome ? welcome.capabilities : [];
    if (!caps.length) {
      list.append(el("li", { className: "muted" }, welcome ? "none listed" : "none yet"));
    }
    for (const cap of caps) list.append(el("li", {}, cap));
    $("gateway-version").textContent = welcome ? `protocol ${welcome.version}` : "";
    // Mark panels whose capability the gateway does not list (they still work).
    const families = {
      device: ["device"], idcard: ["idcard"], m1card: ["m1card"], ic4442: ["ic4442"],
      iso15693: ["iso15693"], cpu: ["cpu-contact", "cpu-contactless"], other: ["magnetic", "other"],
    };
    for (const panel of document.querySelectorAll(".panel[data-family]")) {
      const wanted = families[panel.dataset.family] || [];
      const listed = !welcome || wanted.some((cap) => caps.includes(cap));
      panel.toggleAttribute("data-unlisted", !listed);
    }
  }

  // The gateway's plain-HTTP status page: a person can open it to see that the gateway runs.
  function statusUrl(url) {
    try {
      const u = new URL(url);
      return `${u.protocol === "wss:" ? "https:" : "http:"}//${u.host}/`;
    } catch (err) {
      return "http://127.0.0.1:17798/";
    }
  }

  const code = (text) => el("code", {}, text);

  // A panel that says why the connection failed and what to do about it.
  function showNotice(err, url) {
    const box = $("notice");
    const body = $("notice-body");
    body.textContent = "";
    const check = statusUrl(url);
    const checkLine = el("p", {}, "To see that the gateway runs, open ",
      el("a", { href: check, target: "_blank", rel: "noopener" }, check), " in this browser.");
    if (err.reason === "BROWSER_BLOCKED") {
      const origin = location.origin;
      const here = /^(localhost|127\.\d+\.\d+\.\d+|\[::1\])$/.test(new URL(url).hostname);
      $("notice-title").textContent = "The browser blocked this page from reaching the card reader";
      body.append(
        el("p", {}, `This page comes from ${origin}; the gateway is ${here ? "on this computer" : "on your network"} (${url}). `
          + "Browsers let a web page reach the local network only when the user or the administrator allows it."),
        el("ol", {},
          el("li", {}, "Allow ", el("strong", {}, "local network access"), " for this site: click the icon beside the "
            + "address, open the site settings, set “Local network access” to Allow, then press Connect."),
          el("li", {}, "Or, for every desk at once, have the administrator add ", code(origin), " to the ",
            code("LocalNetworkAccessAllowedForUrls"), " policy (Chrome and Edge)."),
          el("li", {}, "The page must be served over HTTPS, and inside an iframe the iframe needs ",
            code(`allow="${here ? "loopback-network" : "local-network"}"`), ".")),
        checkLine);
    } else if (err.reason === "GATEWAY_UNREACHABLE") {
      $("notice-title").textContent = `No gateway answers at ${url}`;
      body.append(
        el("p", {}, "Start the gateway (the Pellavox service, or ", code("bash scripts/run.sh"),
          "), check the address above, then press Connect."),
        checkLine,
        el("p", { className: "detail" }, err.message));
    } else {
      box.hidden = true;
      return;
    }
    box.dataset.reason = err.reason;
    box.hidden = false;
  }

  function hideNotice() {
    $("notice").hidden = true;
    delete $("notice").dataset.reason;
  }

  async function connectTo(url) {
    if (client) await disconnect();
    hideNotice();
    const c = new P.PellavoxClient(url, { timeout: 8000, reconnect: { initialDelay: 500, maxDelay: 5000 } });
    client = c;
    c.on("send", (text) => logMessage("out", text));
    c.on("message", (text) => logMessage("in", text));
    c.on("cardEvent", (ev) => logMessage("event", `card ${ev.event}: ${ev.kind}${ev.uid ? ` ${ev.uid}` : ""}`));
    c.on("state", (state) => setStatus(state));
    c.on("open", (welcome) => {
      hideNotice();
      showCapabilities(welcome);
    });
    c.on("reconnecting", (r) => setStatus("reconnecting", `Reconnecting (attempt ${r.attempt})…`));
    setStatus("connecting");
    try {
      await c.open();
    } catch (err) {
      if (client !== c) return;
      const short = { BROWSER_BLOCKED: "Blocked by the browser", GATEWAY_UNREACHABLE: "No gateway" }[err.reason];
      setStatus("closed", short || `Not connected: ${err.message}`);
      showNotice(err, url);
    }
  }

  async function disconnect() {
    const c = client;
    client = null;
    resetAutoRead();
    if (c) await c.close();
    setStatus("closed");
  }

  function requireClient() {
    if (!client) throw new P.ConnectionError("not connected: press Connect", "", "CLOSED");
    return client;
  }

  // ------------------------------------------------------------ output

  function el(tag, props, ...children) {
    const node = Object.assign(document.createElement(tag), props);
    node.append(...children);
    return node;
  }

  function clip(text, limit) {
    return text.length > limit ? `${text.slice(0, limit)}… (${text.length - limit} more characters)` : text;
  }

  function pretty(value) {
    return JSON.stringify(value, (key, v) => (typeof v === "string" ? clip(v, 120) : v), 2);
  }

  function showResult(out, value, sample) {
    out.classList.remove("error");
    delete out.dataset.reason;
    out.textContent = typeof value === "string" ? value : pretty(value);
    // Never let a fixed answer pass for the card's.
    if (sample) out.prepend(el("span", { className: "sample" }, "sample data"), " a fixed answer: no card was touched\n");
  }

  // The reason first (what a page branches on), then the English message
  // saying what to do, then the gateway's own text.
  function showError(out, err) {
    out.classList.add("error");
    out.textContent = "";
    const reason = err.reason || err.name || "Error";
    out.dataset.reason = reason;
    out.append(el("strong", { className: "reason" }, reason), " ", err.message);
    if (err instanceof P.ReplyError) {
      out.append(el("span", { className: "detail" }, `\ngateway: code ${err.code} · ${err.info}`));
      if (err.retData) out.append(`\n${pretty(err.retData)}`);
    }
  }

  // Runs one demo action: result or error into the panel's output.
  async function run(outId, action, sample) {
    const out = $(outId);
    out.classList.remove("error");
    delete out.dataset.reason;
    out.textContent = "…";
    try {
      const value = await action(requireClient());
      if (value !== undefined) showResult(out, value, sample);
      else out.textContent = "";
    } catch (err) {
      showError(out, err);
    }
  }

  // Actions that answer with fixed sample data pass SAMPLE.
  const SAMPLE = true;
  function on(id, outId, action, sample) {
    $(id).addEventListener("click", () => run(outId, action, sample));
  }

  function logMessage(direction, text) {
    const log = $("log");
    const stamp = new Date().toTimeString().slice(0, 8) + "." + String(Date.now() % 1000).padStart(3, "0");
    log.append(el("li", { className: direction }, el("time", {}, stamp), clip(text, SHOWN_TEXT)));
    while (log.children.length > LOG_LIMIT) log.firstElementChild.remove();
    log.scrollTop = log.scrollHeight;
  }

  const value = (id) => $(id).value.trim();
  const number = (id) => Number($(id).value);

  // ------------------------------------------------------------ identity card

  const ID_FIELDS = [
    ["name", "Name"], ["gender", "Gender"], ["ethnic_group", "Ethnic group"], ["birth", "Born"],
    ["address", "Address"], ["idNumber", "ID number"], ["issuing_authority", "Issued by"], ["validity", "Valid"],
  ];

  function formatDate(text) {
    return /^\d{8}$/.test(text) ? `${text.slice(0, 4)}-${text.slice(4, 6)}-${text.slice(6)}` : text;
  }

  function showIdCard(card) {
    const shown = Object.assign({}, card, {
      gender: { 1: "male", 2: "female" }[card.gender] || card.gender,
      birth: formatDate(card.birth),
      validity: `${formatDate(card.validity_date_from)} – ${formatDate(card.validity_date_to)}`,
    });
    const dl = $("id-fields");
    dl.textContent = "";
    for (const [key, label] of ID_FIELDS) dl.append(el("dt", {}, label), el("dd", {}, shown[key] || ""));
    if (card.fingerprint !== undefined) {
      dl.append(el("dt", {}, "Fingerprints"), el("dd", {}, card.extended ? "present" : "none"));
    }
    const photo = $("id-photo");
    const url = P.photoDataUrl(card.photoBase64);
    if (url) photo.src = url;
    else photo.removeAttribute("src");
    photo.alt = url ? `Photo of ${card.name}` : "No photo";
    $("idcard").hidden = false;
    const info = P.decodePhoto(card.photoBase64);
    const lines = [`photo: ${info ? `${info.mimeType} ${info.width}×${info.height}, ${info.bytes.length} bytes` : "none"}`];
    if (card.fingerprint !== undefined) lines.push(`fingerprint block: ${card.fingerprint.length} Base64 characters`);
    return lines.join("\n");
  }

  // ------------------------------------------------------------ auto-read

  // Reads the identity card as soon as one is placed: a card watch on the
  // identity card, whose "present" events start a read.
  async function setAutoRead(on) {
    const state = $("auto-read-state");
    if (!on) {
      const watch = autoRead;
      autoRead = null;
      state.textContent = "";
      delete state.dataset.watching;
      if (watch) await watch.stop();
      return;
    }
    state.textContent = "starting…";
    try {
      autoRead = await requireClient().watchCards({ kinds: ["idcard"] }, (ev) => {
        if (ev.kind !== "idcard") return;
        if (ev.event === "present") run("idcard-result", async (c) => showIdCard(await c.idcard.read()));
        state.textContent = ev.event === "present" ? "card placed: reading" : "waiting for a card";
      });
      state.textContent = "waiting for a card";
      state.dataset.watching = "";
    } catch (err) {
      $("auto-read").checked = false;
      state.textContent = "";
      showError($("idcard-result"), err);
    }
  }

  function resetAutoRead() {
    autoRead = null;
    $("auto-read").checked = false;
    $("auto-read-state").textContent = "";
    delete $("auto-read-state").dataset.watching;
  }

  // ------------------------------------------------------------ M1 sector view

  function hexBytes(hex) {
    return hex.match(/../g) || [];
  }

  // A value block holds v, ~v, v (little-endian) and addr, ~addr, addr, ~addr.
  function valueOf(hex) {
    const b = hexBytes(hex).map((h) => parseInt(h, 16));
    if (b.length !== 16) return null;
    for (let i = 0; i < 4; i++) {
      if (b[i] !== b[i + 8] || (b[i] ^ b[i + 4]) !== 0xff) return null;
    }
    if (b[12] !== b[14] || b[13] !== b[15] || (b[12] ^ b[13]) !== 0xff) return null;
    return new DataView(new Uint8Array(b.slice(0, 4)).buffer).getInt32(0, true);
  }

  function showSector(result) {
    const body = $("m1-sector-table").tBodies[0];
    body.textContent = "";
    for (const block of result.blocks) {
      const isTrailer = block === result.blocks[result.blocks.length - 1];
      const data = el("td", { className: "hex" });
      let kind;
      if (isTrailer && result.trailer) {
        const t = result.trailer;
        data.append(
          el("span", { className: "key-a", title: "key A (reads as zeros on most cards)" }, hexBytes(t.keyA).join(" ")), " ",
          el("span", { className: "access", title: "access bits" }, hexBytes(t.accessBits).join(" ")), " ",
          el("span", { className: "key-b", title: "key B" }, hexBytes(t.keyB).join(" ")));
        kind = "trailer";
      } else {
        data.textContent = hexBytes(block.data).join(" ");
        const v = valueOf(block.data);
        kind = block.address === 0 ? "manufacturer" : v !== null ? `value ${v}` : "data";
      }
      body.append(el("tr", {}, el("td", {}, String(block.address)), data, el("td", {}, kind)));
    }
    return { uid: result.uid, sector: result.sector, keyType: result.keyType, trailer: result.trailer };
  }

  // ------------------------------------------------------------ APDU console

  function consoleLine(className, text) {
    const list = $("apdu-console");
    list.append(el("li", { className }, text));
    list.scrollTop = list.scrollHeight;
  }

  const hex2 = (n) => (typeof n === "number" ? n.toString(16).toUpperCase().padStart(2, "0") : String(n));

  async function sendApdu() {
    const apdu = value("apdu-input");
    const contactless = $("apdu-mode").value === "contactless";
    consoleLine("out", apdu);
    try {
      const c = requireClient();
      const r = contactless ? await c.cpu.contactlessApdu(apdu) : await c.cpu.apdu(apdu);
      const item = el("li", { className: "in" }, r.response || "(no data)", " ",
        el("span", { className: "sw" }, `SW ${hex2(r.sw1)}${hex2(r.sw2)}`));
      $("apdu-console").append(item);
      $("apdu-console").scrollTop = $("apdu-console").scrollHeight;
      showResult($("cpu-result"), r, !contactless);
    } catch (err) {
      consoleLine("in err", err.reason ? `${err.reason}: ${err.message}` : err.message);
      showError($("cpu-result"), err);
      return;
    }
    if (!contactless) consoleLine("note", "sample data: the contact interface answers every APDU with one fixed response");
  }

  async function power(kind) {
    const contactless = $("apdu-mode").value === "contactless";
    await run("cpu-result", async (c) => {
      let r;
      if (kind === "off") r = await c.cpu.powerOff();
      else if (contactless) r = await c.cpu.contactlessPowerOn();
      else r = kind === "reset" ? await c.cpu.reset() : await c.cpu.powerOn();
      consoleLine("in", kind === "off" ? "powered off" : `ATR ${r.atr}`);
      return r;
    });
  }

  // ------------------------------------------------------------ wiring

  function wire() {
    const sectors = $("m1-sector");
    for (let s = 0; s < 16; s++) sectors.append(el("option", { value: String(s), selected: s === 1 }, String(s)));

    $("connect-form").addEventListener("submit", (e) => {
      e.preventDefault();
      if (client && client.state !== "closed") disconnect();
      else connectTo(value("url"));
    });
    $("log-clear").addEventListener("click", () => { $("log").textContent = ""; });

    // Reader
    on("open-port", "device-result", (c) => c.device.openPort(value("port")));
    on("close-port", "device-result", (c) => c.device.closePort(value("port")));
    on("beep", "device-result", (c) => c.device.beep());
    on("ant-on", "device-result", (c) => c.device.openAntenna());
    on("ant-off", "device-result", (c) => c.device.closeAntenna());
    on("serial", "device-result", (c) => c.device.serialNumber());
    on("version", "device-result", (c) => c.device.version());
    on("caps", "device-result", (c) => c.device.capabilities());
    on("voice", "device-result", (c) => c.device.voice(value("voice-text")), SAMPLE);

    // Identity card
    on("read-id", "idcard-result", async (c) => showIdCard(await c.idcard.read()));
    on("read-id-ex", "idcard-result", async (c) => showIdCard(await c.idcard.readExtended()));
    $("auto-read").addEventListener("change", (e) => setAutoRead(e.target.checked));

    // M1
    on("m1-read-sector", "m1-result", async (c) =>
      showSector(await c.m1.readSector(number("m1-sector"), { key: value("m1-key"), keyType: value("m1-key-type") })));
    on("m1-find", "m1-result", (c) => c.m1.find());
    on("m1-auth", "m1-result", (c) => c.m1.auth(number("m1-addr"), value("m1-key"), value("m1-key-type")));
    on("m1-read", "m1-result", (c) => c.m1.read(number("m1-addr")));
    on("m1-write", "m1-result", (c) => c.m1.write(number("m1-addr"), value("m1-data")));
    on("m1-init", "m1-result", (c) => c.m1.initValue(number("m1-addr"), number("m1-amount")));
    on("m1-inc", "m1-result", (c) => c.m1.increment(number("m1-addr"), number("m1-amount")));
    on("m1-dec", "m1-result", (c) => c.m1.decrement(number("m1-addr"), number("m1-amount")));
    // Find, authenticate with the key above, read: the order the card needs.
    on("m1-value", "m1-result", (c) => c.m1.readValue(number("m1-addr"), { key: value("m1-key"), keyType: value("m1-key-type") }));
    on("m1-restore", "m1-result", (c) => c.m1.restore(number("m1-addr")), SAMPLE);
    on("m1-transfer", "m1-result", (c) => c.m1.transfer(number("m1-addr")), SAMPLE);
    on("m1-batch-read", "m1-result", async (c) => {
      const lines = [];
      let pages = 0;
      for await (const page of c.m1.batchRead({ batchSize: number("m1-batch") })) {
        pages += 1;
        for (const b of page.blocks) lines.push(`${String(b.address).padStart(2, " ")}  ${b.data}`);
      }
      return `${lines.length} blocks in ${pages} pages\n${lines.join("\n")}`;
    }, SAMPLE);

    // CPU
    $("apdu-form").addEventListener("submit", (e) => {
      e.preventDefault();
      sendApdu();
    });
    $("cpu-power-on").addEventListener("click", () => power("on"));
    $("cpu-reset").addEventListener("click", () => power("reset"));
    $("cpu-power-off").addEventListener("click", () => power("off"));

    // 4442/4428
    const t44 = () => value("c44-type");
    on("c44-on", "c44-result", (c) => c.card44.powerOn(t44()), SAMPLE);
    on("c44-off", "c44-result", (c) => c.card44.powerOff(t44()), SAMPLE);
    on("c44-read", "c44-result", (c) => c.card44.read(t44(), number("c44-offset"), number("c44-size")), SAMPLE);
    on("c44-write", "c44-result", (c) => c.card44.write(t44(), number("c44-offset"), number("c44-size"), value("c44-data")), SAMPLE);
    on("c44-auth", "c44-result", (c) => c.card44.authPIN(t44(), value("c44-pin")), SAMPLE);
    on("c44-edit", "c44-result", (c) => c.card44.editPIN(t44(), value("c44-pin")), SAMPLE);
    on("c44-count", "c44-result", (c) => c.card44.authCount(t44()), SAMPLE);
    on("c44-read-pro", "c44-result", (c) => c.card44.readProtected(t44(), number("c44-offset"), number("c44-size")), SAMPLE);
    on("c44-write-pro", "c44-result", (c) => c.card44.writeProtected(t44(), number("c44-offset"), number("c44-size")), SAMPLE);

    // ISO 15693
    on("t-find", "tag-result", (c) => c.iso15693.find());
    on("t-info", "tag-result", (c) => c.iso15693.info());
    on("t-read", "tag-result", (c) => c.iso15693.read(number("t-addr")));
    on("t-write", "tag-result", (c) => c.iso15693.write(number("t-addr"), value("t-data")));
    on("t-lock", "tag-result", (c) => c.iso15693.lock(number("t-addr")), SAMPLE);
    on("t-write-afi", "tag-result", (c) => c.iso15693.writeAFI(number("t-afi")));
    on("t-write-dsfid", "tag-result", (c) => c.iso15693.writeDSFID(number("t-afi")), SAMPLE);
    on("t-lock-afi", "tag-result", (c) => c.iso15693.lockAFI(), SAMPLE);
    on("t-lock-dsfid", "tag-result", (c) => c.iso15693.lockDSFID(), SAMPLE);

    // Other
    on("bank", "other-result", (c) => c.other.bankNumber());
    on("mag-read", "other-result", async (c) => {
      const tracks = await c.other.magRead();
      $("track1").value = tracks.track1;
      $("track2").value = tracks.track2;
      return tracks;
    }, SAMPLE);
    on("mag-write", "other-result", (c) => c.other.magWrite(value("track1"), value("track2")), SAMPLE);
    on("sci", "other-result", async (c) => {
      const pages = [];
      for await (const page of c.other.socialSecurity()) pages.push(page);
      return pages;
    }, SAMPLE);
  }

  function start() {
    wire();
    setStatus("idle");
    // ?url=ws://host:port/ picks another gateway (the tests use it).
    const url = new URLSearchParams(location.search).get("url");
    if (url) $("url").value = url;
    connectTo(value("url"));
  }

  if (!P) {
    document.body.prepend(el("p", { className: "result error" }, "pellavox.global.js did not load."));
    return;
  }
  start();
})();
