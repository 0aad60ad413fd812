/*
 * Pellavox JavaScript client, as an ES module:
 *
 *   import { connect } from "./pellavox.js";
 *   const reader = await connect();            // ws://127.0.0.1:17798/
 *   await reader.device.openPort();
 *   const card = await reader.idcard.read();
 *
 * The code lives in pellavox.global.js, a plain script, so that a page opened
 * from disk can load it too (browsers refuse module scripts from file://).
 */
import "./pellavox.global.js";

const Pellavox = globalThis.Pellavox;

export const {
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
} = Pellavox;

export default Pellavox;
