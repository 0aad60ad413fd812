// Every failure text the gateway can answer with, read from its sources in
// src/card, so that a text added there without a reason in the client shows
// up in the tests.
//
// - Its own texts: every string literal with Chinese characters that is not a
//   success text (those end in 成功) and not a piece of JSON (sample data).
//   Every such failure is code 400. The card events' texts (card_event.cpp)
//   are not replies and never failures.
// - The dispatcher's English texts: the non-zero codes given to
//   buildResponse, and the fixed internal-error reply.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const cardSources = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../src/card");

const LITERAL = /"((?:[^"\\\n]|\\.)*)"/g;
const HAN = /[\u4e00-\u9fff]/;
const BUILT = /buildResponse\(\s*[^,]+,\s*([1-9]\d*)\s*,\s*"((?:[^"\\\n]|\\.)*)"(\s*\+)?/g;
const FIXED = /\\"code\\":\s*([1-9]\d*)\s*,\s*\\"info\\":\s*\\"((?:[^"\\]|\\[^"])*)\\"/g;

/** [{code, info, file}], each text once. */
export function gatewayFailureTexts() {
  const found = new Map();
  const add = (code, info, file) => {
    if (!found.has(`${code} ${info}`)) found.set(`${code} ${info}`, { code, info, file });
  };
  const replies = (f) => f.endsWith(".cpp") && f !== "card_event.cpp";
  for (const name of fs.readdirSync(cardSources).filter(replies).sort()) {
    const text = fs.readFileSync(path.join(cardSources, name), "utf8");
    for (const [, literal] of text.matchAll(LITERAL)) {
      if (HAN.test(literal) && !literal.endsWith("成功") && !literal.includes("\\\"")) add(400, literal, name);
    }
    // A text continued with `+` ends in a name, such as the unknown action's.
    for (const [, code, info, continued] of text.matchAll(BUILT)) add(Number(code), continued ? `${info}sample` : info, name);
    for (const [, code, info] of text.matchAll(FIXED)) add(Number(code), info, name);
  }
  return [...found.values()];
}
