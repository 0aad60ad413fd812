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
}

export interface RequestOptions {
  /** Resolve with the whole reply instead of its retData. */
  envelope?: boolean;
  /** Overrides the client's request timeout for this request, in ms. */
  timeout?: number;
}

export type ConnectionState = "idle" | "connecting" | "open" | "reconnecting" | "closed";

export interface ClientEvents {
  open: (welcome: Welcome, info: { reconnected: boolean }) => void;
  close: (info: { code?: number; reason: string; willReconnect: boolean }) => void;
  reconnecting: (info: { attempt: number; delay: number }) => void;
  state: (state: ConnectionState) => void;
  /** Every text sent. */
  send: (text: string) => void;
  /** Every text received. */
  message: (text: string) => void;
}

export declare class PellavoxError extends Error {
  /** The action of the request concerned ("" for connection-level failures). */
  act: string;
}

/** The gateway answered with a code other than 0. */
export declare class ReplyError extends PellavoxError {
  name: "ReplyError";
  code: number;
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
 * - `CONNECTION_LOST`: the connection dropped, or a send failed.
 * - `CLOSED`: the client was closed (or the attempt cancelled), or is not connected.
 */
export type ConnectionErrorReason =
  | "BROWSER_BLOCKED" | "GATEWAY_UNREACHABLE" | "NO_WELCOME" | "CONNECTION_LOST" | "CLOSED";

export declare class ConnectionError extends PellavoxError {
  constructor(message: string, act?: string, reason?: ConnectionErrorReason);
  name: "ConnectionError";
  reason: ConnectionErrorReason;
}

// ------------------------------------------------------------ results

export interface IdCard {
  document_type: string;
  name: string;
  gender: string;
  ethnic_group: string;
  birth: string;
  address: string;
  idNumber: string;
  issuing_authority: string;
  validity_date_from: string;
  validity_date_to: string;
  /** The reader's whole photo buffer in Base64; see decodePhoto / photoDataUrl. */
  photoBase64: string;
}

export interface IdCardExtended extends IdCard {
  fingerprint: string;
  extended: boolean;
}

export interface Atr { atr: string; powered: boolean }
export interface ContactApdu { command: string; response: string; sw1: number; sw2: number }
export interface ContactlessApdu { command: string; response: string; sw1: string; sw2: string }

export interface Found { uid: string; found: boolean }
export interface M1Block { address: number; data: string }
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
  powerOff(): Promise<{ powered: false }>;
  reset(): Promise<{ atr: string; reset: boolean }>;
  /** Contact card APDU (hex). */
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
  readValue(addr: Num): Promise<{ address: number; value: number }>;
  restore(addr: Num): Promise<{ address: number; restored: boolean }>;
  transfer(addr: Num): Promise<{ address: number; transferred: boolean }>;
  /** Pages of a batch read, following nextOffset while _more is 1. */
  batchRead(options?: { startAddr?: number; batchSize?: number; offset?: number }): AsyncGenerator<M1BatchPage, void, undefined>;
  /** Finds the card, authenticates sector 0-15 (default key FFFFFFFFFFFF, key A) and reads its four blocks. */
  readSector(sector: number, options?: { key?: string; keyType?: "A" | "B" }): Promise<M1Sector>;
}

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
  writeDSFID(dsfid: Num): Promise<{ dsfid: string; written: boolean }>;
  lock(addr: Num): Promise<{ address: number; locked: boolean }>;
  lockAFI(): Promise<{ afiLocked: boolean }>;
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
  capabilities(): Promise<Welcome>;
  voice(text: string): Promise<{ text: string; played: boolean; duration: number }>;
}

export interface OtherHelpers {
  bankNumber(): Promise<{ bankNumber: string; validThru: string }>;
  magRead(): Promise<{ track1: string; track2: string; track3: string }>;
  magWrite(track1?: string, track2?: string, track3?: string): Promise<{ written: boolean; tracks: number }>;
  /** Pages of the social security card, following page while _more is 1. */
  socialSecurity(options?: { page?: number }): AsyncGenerator<SocialSecurityPage, void, undefined>;
}

export declare class PellavoxClient {
  constructor(url?: string, options?: ConnectOptions);
  readonly url: string;
  readonly state: ConnectionState;
  /** The latest welcome's result; null before the first one. */
  readonly welcome: Welcome | null;
  readonly capabilities: Capability[];
  readonly version: string | undefined;
  has(capability: Capability): boolean;

  /** Opens the connection; resolves with the welcome. `connect()` does this for you. */
  open(): Promise<Welcome>;
  /** Closes for good; pending requests reject with ConnectionError. */
  close(): Promise<void>;

  request<T = any>(act: string, params?: Record<string, unknown>, options?: RequestOptions & { envelope?: false }): Promise<T>;
  request<T = any>(act: string, params: Record<string, unknown> | undefined, options: RequestOptions & { envelope: true }): Promise<Envelope<T>>;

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
 * Connects and resolves once the gateway's welcome has arrived. On a page that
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
