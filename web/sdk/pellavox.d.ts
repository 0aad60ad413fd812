// Types of the Pellavox JavaScript client (pellavox.js; pellavox.global.js
// defines the same objects as the global `Pellavox`).

export declare const DEFAULT_URL: "ws://127.0.0.1:17798/";

export declare const Codes: Readonly<{ OK: 0; FAILED: 400; UNKNOWN_ACTION: 404; INTERNAL: 500 }>;

/** Capability names the gateway may list in its welcome. */
export type Capability =
  | "device" | "idcard" | "cpu-contact" | "cpu-contactless" | "magnetic"
  | "m1card" | "ic4442" | "iso15693" | "other";

export interface Welcome {
  version: string;
  capabilities: Capability[];
}

/** The reply envelope, as received. */
export interface Envelope<T = unknown> {
  _act: string;
  _tflag?: number;
  code: number;
  info: string;
  functionName?: string;
  retData?: T;
}

export interface ReconnectOptions {
  /** First delay in ms (default 250). */
  initialDelay?: number;
  /** Upper bound of the delay in ms (default 5000). */
  maxDelay?: number;
  /** Growth of the delay per attempt (default 2). */
  factor?: number;
  /** Attempts before giving up (default unlimited). */
  maxAttempts?: number;
}

/** Anything constructed like the browser's WebSocket (the npm `ws` class in Node). */
export interface WebSocketConstructor {
  new (url: string): {
    send(data: string): void;
    close(code?: number, reason?: string): void;
    onopen: unknown;
    onmessage: unknown;
    onerror: unknown;
    onclose: unknown;
  };
}

export interface ConnectOptions {
  /** WebSocket class; defaults to globalThis.WebSocket. */
  WebSocket?: WebSocketConstructor;
  /** Request timeout in ms (default 10000; 0 = none). */
  timeout?: number;
  /** How long to wait for the welcome, in ms (default: the request timeout, or 10000). */
  connectTimeout?: number;
  /** Reconnection after a lost connection (default on). */
  reconnect?: boolean | ReconnectOptions;
  /**
   * How long the first connection keeps trying while the gateway is not
   * running yet, in ms, with the reconnection backoff (default 0: fail at
   * once). Then `connect()` rejects with a ConnectionError whose reason is
   * `GATEWAY_UNREACHABLE` and whose message says how to start the gateway.
   */
  waitForGateway?: number;
  /**
   * Default of the request option of the same name (default false: a request
   * made while (re)connecting rejects at once with `NOT_CONNECTED`).
   */
  waitForConnection?: boolean;
  /**
   * A port to open after every (re)connection, before anything else is sent
   * (1001 for USB). The port is the reader's, shared by every page and closed
   * by a gateway restart; with this option `connect()` resolves once it is
   * open, or rejects with the ReplyError (`DEVICE_FAILED`). A failure after a
   * reconnection goes to the "error" event.
   */
  openPort?: number | string;
}

export interface RequestOptions {
  /** Resolve with the whole reply instead of its retData. */
  envelope?: boolean;
  /** Overrides the client's request timeout for this request, in ms. */
  timeout?: number;
  /**
   * While the client is (re)connecting, wait for the connection (within the
   * timeout) instead of rejecting at once with `NOT_CONNECTED`.
   */
  waitForConnection?: boolean;
}

/**
 * For a status light: "connecting" (first connection), "open", "reconnecting"
 * (connecting again after a loss), "closed"; "idle" only before `open()`.
 */
export type ConnectionState = "idle" | "connecting" | "open" | "reconnecting" | "closed";

export interface ClientEvents {
  open: (welcome: Welcome, info: { reconnected: boolean }) => void;
  close: (info: { code?: number; reason: string; willReconnect: boolean }) => void;
  reconnecting: (info: { attempt: number; delay: number }) => void;
  state: (state: ConnectionState) => void;
  /**
   * An error that no request receives: reopening the port (`openPort` option)
   * or setting the card watch up again after a reconnection failed.
   */
  error: (err: PellavoxError) => void;
  /** Every card event the gateway pushes, whichever watch it is for. */
  cardEvent: (event: CardEvent) => void;
  /** Every text sent. */
  send: (text: string) => void;
  /** Every text received. */
  message: (text: string) => void;
}

export declare class PellavoxError extends Error {
  /** The action of the request concerned ("" for connection-level failures). */
  act: string;
}

/**
 * Why the gateway refused a request, mapped from the reply's code and text:
 * - `LIBRARY_NOT_LOADED`: the gateway runs without the reader vendor's library.
 * - `UNKNOWN_ACTION`: no such action (code 404; names are case-sensitive).
 * - `BAD_PARAMETER`: a field is missing or malformed (no `addr` or `apdu`, a
 *   key that is not 12 hex digits, block data of the wrong length).
 * - `OUT_OF_RANGE`: an address beyond the card (batch read), a page other than 1-3.
 * - `CARD_NOT_FOUND`: no card answered: none on the reader, or the port is not
 *   open (call `device.openPort()`; a gateway restart or another page closes it).
 * - `WRONG_CARD`: the card read is not a resident identity card.
 * - `AUTH_FAILED`: the M1 key does not open the sector (or the card was not found first).
 * - `READ_FAILED`: a read or an APDU exchange failed (M1: sector not
 *   authenticated, or not a value block; the card left the reader).
 * - `WRITE_FAILED`: a write or value operation failed (same causes; block 0 is read-only).
 * - `DEVICE_FAILED`: the reader itself: port, buzzer, antenna, serial number.
 * - `INTERNAL`: code 500, usually a numeric field that is missing or not decimal.
 * - `UNKNOWN`: a reply this client does not know.
 */
export type ReplyReason =
  | "LIBRARY_NOT_LOADED" | "UNKNOWN_ACTION" | "BAD_PARAMETER" | "OUT_OF_RANGE" | "CARD_NOT_FOUND"
  | "WRONG_CARD" | "AUTH_FAILED" | "READ_FAILED" | "WRITE_FAILED" | "DEVICE_FAILED" | "INTERNAL" | "UNKNOWN";

/** Every ReplyReason. */
export declare const ReplyReasons: readonly ReplyReason[];

/** The reason and the English message (what to do) for a reply whose code is not 0. */
export declare function explainReply(reply: Pick<Envelope, "code" | "info">, act?: string): { reason: ReplyReason; message: string };

/** The gateway answered with a code other than 0. `message` is English and says what to do. */
export declare class ReplyError extends PellavoxError {
  constructor(reply: Envelope, act?: string);
  name: "ReplyError";
  code: number;
  /** What to branch on. */
  reason: ReplyReason;
  /** The gateway's own text, as received (Chinese for most failures). */
  info: string;
  /** Some failure replies still carry a result (e.g. `{authenticated: false, ...}`). */
  retData: unknown;
  reply: Envelope;
}

export declare class TimeoutError extends PellavoxError {
  name: "TimeoutError";
  timeout: number;
}

/**
 * Why a connection failed:
 * - `BROWSER_BLOCKED`: the browser refused this page a connection to the local
 *   network (Chromium's local network access: allow it for the site, or set the
 *   `LocalNetworkAccessAllowedForUrls` policy; HTTPS pages only; an iframe needs
 *   `allow="loopback-network"`). The message says what to do.
 * - `GATEWAY_UNREACHABLE`: nothing answered, or the connection closed before the
 *   welcome (is the gateway running?); also when reconnecting gives up.
 * - `NO_WELCOME`: connected, but no welcome within `connectTimeout`.
 * - `CONNECTION_LOST`: the connection dropped under a pending request, or a send failed.
 * - `NOT_CONNECTED`: the request was made while the client was (re)connecting;
 *   pass `waitForConnection: true` to wait instead.
 * - `CLOSED`: the client was closed (or the attempt cancelled), or was never opened.
 */
export type ConnectionErrorReason =
  | "BROWSER_BLOCKED" | "GATEWAY_UNREACHABLE" | "NO_WELCOME" | "CONNECTION_LOST" | "NOT_CONNECTED" | "CLOSED";

export declare class ConnectionError extends PellavoxError {
  constructor(message: string, act?: string, reason?: ConnectionErrorReason);
  name: "ConnectionError";
  reason: ConnectionErrorReason;
}

// ------------------------------------------------------------ results

/** A date as 8 digits, YYYYMMDD (e.g. "19900307"). */
export type DateYYYYMMDD = string;

/** Gender code of the card: "1" male, "2" female ("0" not known, "9" not stated). */
export type GenderCode = "0" | "1" | "2" | "9";

type Digit = "0" | "1" | "2" | "3" | "4" | "5" | "6" | "7" | "8" | "9";
/**
 * Two-digit ethnic-group code of the national standard: "01" to "56" (e.g.
 * "01"), "97" other, "98" foreign-born citizen. The card holds the code,
 * not the name.
 */
export type EthnicGroupCode =
  | `0${Exclude<Digit, "0">}` | `${"1" | "2" | "3" | "4"}${Digit}` | `5${"0" | "1" | "2" | "3" | "4" | "5" | "6"}`
  | "97" | "98";

/** A resident identity card, as the reader decodes it. Texts are UTF-8. */
export interface IdCard {
  /** Always "1": another document type fails with reason `WRONG_CARD`. */
  document_type: "1";
  name: string;
  gender: GenderCode;
  ethnic_group: EthnicGroupCode;
  birth: DateYYYYMMDD;
  address: string;
  /** 18 characters: 17 digits and a check character (digit or "X"). */
  idNumber: string;
  issuing_authority: string;
  validity_date_from: DateYYYYMMDD;
  /** YYYYMMDD, or "长期" for a card without end date. */
  validity_date_to: DateYYYYMMDD | "长期";
  /**
   * Base64 of the reader's whole photo buffer (38864 bytes, 51820 characters):
   * a BMP image (102x126, 24-bit) followed by unused bytes; empty when the photo
   * could not be decoded. decodePhoto / photoDataUrl / photoBlob cut the image out.
   */
  photoBase64: string;
}

export interface IdCardExtended extends IdCard {
  /** Base64 of the 1024-byte fingerprint block; empty when the card has none. */
  fingerprint: string;
  /** True exactly when `fingerprint` is not empty. */
  extended: boolean;
}

export interface Atr { atr: string; powered: boolean }
export interface ContactApdu { command: string; response: string; sw1: number; sw2: number }
export interface ContactlessApdu { command: string; response: string; sw1: string; sw2: string }

export interface Found { uid: string; found: boolean }
export interface M1Block { address: number; data: string }
/** A block read with `m1.readBlock`: the card's UID, the address and 32 hex digits. */
export interface M1BlockRead extends M1Block { uid: string }
/** A value read with `m1.readValue(addr, { key })`. */
export interface M1ValueRead { uid: string; address: number; value: number }
/** Key of an M1 sector: 12 hex digits and which key of the sector trailer it is (default FFFFFFFFFFFF, "A"). */
export interface M1KeyOptions { key?: string; keyType?: "A" | "B" }
export interface M1Auth { authenticated: boolean; sector: number; keyType: string }
export interface M1BatchPage {
  startAddr: number;
  batchSize: number;
  totalBlocks: number;
  remainingBlocks: number;
  blocks: M1Block[];
  nextOffset: number;
  _more: 0 | 1;
}
export interface SectorTrailer { keyA: string; accessBits: string; keyB: string }
export interface M1Sector {
  uid: string;
  sector: number;
  keyType: string;
  blocks: M1Block[];
  trailer: SectorTrailer | null;
}

export interface Card44Result {
  type: string;
  offset?: number;
  size?: number;
  data?: string;
  atr?: string;
  powered?: boolean;
  written?: boolean;
  authenticated?: boolean;
  remainingAttempts?: number;
  authNumber?: number;
  pinChanged?: boolean;
  protected?: boolean;
}

export interface TagInfo {
  uid: string;
  dsfid: string;
  afi: string;
  icref: string;
  blockSize: string;
  memorySize: string;
}

export interface SocialSecurityPage {
  page: number;
  totalPages: number;
  _more: 0 | 1;
  [field: string]: unknown;
}

export interface Photo {
  /** The image alone, cut to the size its header gives. */
  bytes: Uint8Array;
  mimeType: "image/bmp" | "image/png" | "image/jpeg" | "application/octet-stream";
  /** 0 when the format's header is not read. */
  width: number;
  height: number;
}

type Num = number | string;

export interface IdCardHelpers {
  read(): Promise<IdCard>;
  readExtended(): Promise<IdCardExtended>;
}

export interface CpuHelpers {
  powerOn(): Promise<Atr>;
  /** Always succeeds; the card is not touched. */
  powerOff(): Promise<{ powered: false }>;
  reset(): Promise<{ atr: string; reset: boolean }>;
  /**
   * Sample data: `cpuApdu` answers every command with the same fixed response
   * and never reaches the contact card. Use `contactlessApdu` for a real exchange.
   */
  apdu(apdu: string): Promise<ContactApdu>;
  contactlessPowerOn(): Promise<Atr>;
  /** Contactless card APDU (hex); status words split off as hex strings. */
  contactlessApdu(apdu: string): Promise<ContactlessApdu>;
}

export interface M1Helpers {
  find(): Promise<Found>;
  /** Authenticates the sector holding block `addr`; key is 12 hex digits, keyType "A" or "B". */
  auth(addr: Num, key?: string, keyType?: "A" | "B"): Promise<M1Auth>;
  read(addr: Num): Promise<M1Block>;
  /** `data`: 32 hex digits. */
  write(addr: Num, data: string): Promise<{ address: number; written: boolean }>;
  increment(addr: Num, amount: Num): Promise<{ address: number; incremented: boolean; value: number }>;
  decrement(addr: Num, amount: Num): Promise<{ address: number; decremented: boolean; value: number }>;
  initValue(addr: Num, value: Num): Promise<{ address: number; initialized: boolean; value: number }>;
  /** The value of a value block whose sector is authenticated already (one request). */
  readValue(addr: Num): Promise<{ address: number; value: number }>;
  /**
   * The value of a value block, in the order the card needs: find the card,
   * authenticate the block's sector with `key`, read the value. Rejects with
   * reason `CARD_NOT_FOUND` (no card, or the port is not open), `AUTH_FAILED`
   * (wrong key) or `READ_FAILED` (not a value block).
   */
  readValue(addr: number, options: M1KeyOptions): Promise<M1ValueRead>;
  /** One block 0-63: find the card, authenticate its sector with `key`, read it. */
  readBlock(addr: number, options?: M1KeyOptions): Promise<M1BlockRead>;
  /** Sample data: always succeeds; no card is touched. */
  restore(addr: Num): Promise<{ address: number; restored: boolean }>;
  /** Sample data: always succeeds; no card is touched. */
  transfer(addr: Num): Promise<{ address: number; transferred: boolean }>;
  /**
   * Sample data: a generated test pattern of a 64-block card (byte k of block a
   * is (16a + k) mod 256), not the card on the reader. Pages follow
   * nextOffset while _more is 1.
   */
  batchRead(options?: { startAddr?: number; batchSize?: number; offset?: number }): AsyncGenerator<M1BatchPage, void, undefined>;
  /** Finds the card, authenticates sector 0-15 (default key FFFFFFFFFFFF, key A) and reads its four blocks. */
  readSector(sector: number, options?: { key?: string; keyType?: "A" | "B" }): Promise<M1Sector>;
}

/**
 * Sample data, all nine: the 4442/4428 actions answer with fixed data built
 * from the request and always succeed; no card is touched. `authPIN` accepts
 * every PIN, `read` always returns FF bytes, `write` writes nothing.
 */
export interface Card44Helpers {
  powerOn(type: string): Promise<Card44Result>;
  powerOff(type: string): Promise<Card44Result>;
  read(type: string, offset: Num, size: Num): Promise<Card44Result>;
  write(type: string, offset: Num, size: Num, data: string): Promise<Card44Result>;
  authPIN(type: string, key: string): Promise<Card44Result>;
  editPIN(type: string, key: string): Promise<Card44Result>;
  authCount(type: string): Promise<Card44Result>;
  readProtected(type: string, offset: Num, size: Num): Promise<Card44Result>;
  writeProtected(type: string, offset: Num, size: Num): Promise<Card44Result>;
}

export interface Iso15693Helpers {
  find(): Promise<Found>;
  info(): Promise<TagInfo>;
  read(addr: Num): Promise<{ address: number; data: string; blockSize: number }>;
  /** `data`: 8 hex digits. */
  write(addr: Num, data: string): Promise<{ address: number; written: boolean }>;
  /** AFI in decimal (224 for 0xE0). */
  writeAFI(afi: Num): Promise<{ afi: string; written: boolean }>;
  /** Sample data: always succeeds; the tag is not touched. */
  writeDSFID(dsfid: Num): Promise<{ dsfid: string; written: boolean }>;
  /** Sample data: always succeeds; the tag is not touched. */
  lock(addr: Num): Promise<{ address: number; locked: boolean }>;
  /** Sample data: always succeeds; the tag is not touched. */
  lockAFI(): Promise<{ afiLocked: boolean }>;
  /** Sample data: always succeeds; the tag is not touched. */
  lockDSFID(): Promise<{ dsfidLocked: boolean }>;
}

export interface DeviceHelpers {
  /** Opens the reader's port (default 1001); card actions need an open port. */
  openPort(port?: Num): Promise<{ port: string; opened: boolean; baudRate?: number }>;
  closePort(port?: Num): Promise<{ opened: false }>;
  beep(): Promise<{ beeped: boolean; duration: number }>;
  openAntenna(): Promise<{ antenna: true }>;
  closeAntenna(): Promise<{ antenna: false }>;
  serialNumber(): Promise<{ serialNumber: string }>;
  version(): Promise<{ version: string; buildDate: string; firmware: string; hardware: string; manufacturer: string }>;
  /** The capability list of the `[modules]` settings (not what the reader can do: every action works). */
  capabilities(): Promise<Welcome>;
  /** Plays nothing: echoes the text and reports success. */
  voice(text: string): Promise<{ text: string; played: boolean; duration: number }>;
}

export interface OtherHelpers {
  bankNumber(): Promise<{ bankNumber: string; validThru: string }>;
  /** Sample data: fixed tracks of a test card; no stripe is read. */
  magRead(): Promise<{ track1: string; track2: string; track3: string }>;
  /** Sample data: always succeeds; nothing is written. */
  magWrite(track1?: string, track2?: string, track3?: string): Promise<{ written: boolean; tracks: number }>;
  /** Sample data: three fixed pages of a fictional holder; no card is read. Follows page while _more is 1. */
  socialSecurity(options?: { page?: number }): AsyncGenerator<SocialSecurityPage, void, undefined>;
}

/** The `retData` of each action's success, by action name (for `request`). */
export interface ActionResults {
  readIDCard: IdCard;
  readIDCardEX: IdCardExtended;
  cpuPowerOn: Atr;
  cpuPowerOff: { powered: false };
  /** Sample data. */
  cpuApdu: ContactApdu;
  cpuReset: { atr: string; reset: boolean };
  mcardPowerOn: Atr;
  mcardRun: ContactlessApdu;
  /** Sample data. */
  magRead: { track1: string; track2: string; track3: string };
  /** Sample data. */
  magWrite: { written: boolean; tracks: number };
  cardM1Find: Found;
  cardM1Auth: M1Auth;
  cardM1Read: M1Block;
  /** Sample data. */
  cardM1BatchRead: M1BatchPage;
  cardM1Write: { address: number; written: boolean };
  cardM1Inc: { address: number; incremented: boolean; value: number };
  cardM1Dec: { address: number; decremented: boolean; value: number };
  /** Sample data. */
  cardM1Restore: { address: number; restored: boolean };
  /** Sample data. */
  cardM1Transfer: { address: number; transferred: boolean };
  cardM1ReadValue: { address: number; value: number };
  cardM1InitValue: { address: number; initialized: boolean; value: number };
  /** Sample data (the nine card44 actions). */
  card44PowerOn: Card44Result;
  card44PowerOff: Card44Result;
  card44Read: Card44Result;
  card44Write: Card44Result;
  card44AuthPIN: Card44Result;
  card44EditPIN: Card44Result;
  card44AuthNum: Card44Result;
  card44ReadPro: Card44Result;
  card44WritePro: Card44Result;
  card15693Find: Found;
  card15693Read: { address: number; data: string; blockSize: number };
  card15693Write: { address: number; written: boolean };
  card15693WriteAFI: { afi: string; written: boolean };
  card15693LockAFI: { afiLocked: boolean };
  card15693WriteDSFID: { dsfid: string; written: boolean };
  card15693LockDSFID: { dsfidLocked: boolean };
  card15693Lock: { address: number; locked: boolean };
  card15693Info: TagInfo;
  version: { version: string; buildDate: string; firmware: string; hardware: string; manufacturer: string };
  serialNum: { serialNumber: string };
  closeAnt: { antenna: false };
  openAnt: { antenna: true };
  beep: { beeped: boolean; duration: number };
  readBankNO: { bankNumber: string; validThru: string };
  /** Sample data. */
  readSci: SocialSecurityPage;
  openPort: { port: string; opened: boolean; baudRate?: number };
  closePort: { opened: false };
  voice: { text: string; played: boolean; duration: number };
  getCapabilities: Welcome;
  watchCards: { watching: CardKind[]; interval: number };
  unwatchCards: { watching: [] };
}

export type ActionName = keyof ActionResults;

/** A kind of card a page can watch for. */
export type CardKind = "idcard" | "m1card" | "cpu-contact" | "cpu-contactless" | "iso15693" | "bank";

/** A card placed on the reader or taken off it (the `retData` of a `cardEvent` message). */
export interface CardEvent {
  event: "present" | "removed";
  kind: CardKind;
  /** The card's UID in hex (M1, ISO 15693 tag, bank card); "" for identity and CPU cards. */
  uid: string;
}

export interface WatchOptions {
  /** The kinds to watch; default: the kinds whose module the gateway enables. */
  kinds?: CardKind[] | string;
  /** Milliseconds between looks at the reader: default 300, kept within 100 to 5000. */
  interval?: number;
}

/** A running card watch. */
export declare class CardWatch {
  /** False once stopped, replaced by a newer watch, or the client closed. */
  readonly active: boolean;
  /** The kinds the gateway watches, from its latest answer. */
  readonly watching: CardKind[];
  /** The interval the gateway uses (after clamping), in ms. */
  readonly interval: number;
  /** Ends the watch (`unwatchCards`); no event reaches the callback afterwards. */
  stop(): Promise<void>;
}

export declare class PellavoxClient {
  constructor(url?: string, options?: ConnectOptions);
  readonly url: string;
  readonly state: ConnectionState;
  readonly waitForGateway: number;
  readonly waitForConnection: boolean;
  /** The port reopened after every (re)connection, or null. */
  readonly openPort: string | null;
  /** The latest welcome's result; null before the first one. */
  readonly welcome: Welcome | null;
  readonly capabilities: Capability[];
  readonly version: string | undefined;
  has(capability: Capability): boolean;

  /** Opens the connection; resolves with the welcome. `connect()` does this for you. */
  open(): Promise<Welcome>;
  /** Closes for good; pending requests reject with ConnectionError. */
  close(): Promise<void>;

  request<A extends ActionName>(act: A, params?: Record<string, unknown>, options?: RequestOptions & { envelope?: false }): Promise<ActionResults[A]>;
  request<A extends ActionName>(act: A, params: Record<string, unknown> | undefined, options: RequestOptions & { envelope: true }): Promise<Envelope<ActionResults[A]>>;
  request<T = any>(act: string, params?: Record<string, unknown>, options?: RequestOptions & { envelope?: false }): Promise<T>;
  request<T = any>(act: string, params: Record<string, unknown> | undefined, options: RequestOptions & { envelope: true }): Promise<Envelope<T>>;

  /**
   * Calls `onEvent` for every card placed on the reader or taken off it; at
   * the start, one "present" for each watched card already there. Resolves
   * once the gateway accepted the watch; rejects with ReplyError (port not
   * open: DEVICE_FAILED; unknown kind or bad interval: BAD_PARAMETER). One
   * watch per client: a new one replaces the last. After a reconnection the
   * watch is set up again, and cards on the reader are announced again.
   */
  watchCards(options?: WatchOptions, onEvent?: (event: CardEvent) => void): Promise<CardWatch>;
  watchCards(onEvent: (event: CardEvent) => void): Promise<CardWatch>;
  /** The watch as an async iterator: `for await (const ev of reader.cards())`; leaving the loop stops it. */
  cards(options?: WatchOptions): AsyncGenerator<CardEvent, void, undefined>;

  on<E extends keyof ClientEvents>(event: E, listener: ClientEvents[E]): () => void;
  off<E extends keyof ClientEvents>(event: E, listener: ClientEvents[E]): void;

  readonly idcard: IdCardHelpers;
  readonly cpu: CpuHelpers;
  readonly m1: M1Helpers;
  readonly card44: Card44Helpers;
  readonly iso15693: Iso15693Helpers;
  readonly device: DeviceHelpers;
  /** Bank card number, magnetic stripe, social security card. */
  readonly other: OtherHelpers;
}

/**
 * Connects and resolves once the gateway's welcome has arrived (and, with the
 * `openPort` option, once the port is open). With `waitForGateway` it keeps
 * trying that long while the gateway is not running yet. On a page that
 * is not served from this machine (nor opened from disk), asks the browser for
 * local network access first where it needs it (the browser may show its
 * question), and rejects with reason `BROWSER_BLOCKED` when it refuses.
 */
export declare function connect(url?: string, options?: ConnectOptions): Promise<PellavoxClient>;

/** Decodes photoBase64 (the reader's whole photo buffer) to the image it holds; null when empty. */
export declare function decodePhoto(photoBase64: string): Photo | null;
/** A data: URL for an <img>; "" when the photo is empty. */
export declare function photoDataUrl(photoBase64: string): string;
/** The image as a Blob; null when the photo is empty. */
export declare function photoBlob(photoBase64: string): Blob | null;
/** Splits a sector trailer (32 hex digits) into its keys and access bits. */
export declare function parseTrailer(hex: string): SectorTrailer | null;

declare const Pellavox: {
  DEFAULT_URL: typeof DEFAULT_URL;
  Codes: typeof Codes;
  connect: typeof connect;
  PellavoxClient: typeof PellavoxClient;
  PellavoxError: typeof PellavoxError;
  ReplyError: typeof ReplyError;
  ReplyReasons: typeof ReplyReasons;
  explainReply: typeof explainReply;
  TimeoutError: typeof TimeoutError;
  ConnectionError: typeof ConnectionError;
  decodePhoto: typeof decodePhoto;
  photoDataUrl: typeof photoDataUrl;
  photoBlob: typeof photoBlob;
  parseTrailer: typeof parseTrailer;
};
export default Pellavox;

declare global {
  /** Defined by pellavox.global.js when loaded with a plain <script> tag. */
  var Pellavox: typeof import("./pellavox.js").default;
}
