// The reference: a WebSocket server on the npm package `ws` that answers
// every message with the same bytes, the gateway's own getCapabilities reply.
//
//   node node_reference.mjs <reply file>     (prints "port N" once listening;
//                                            ends on SIGTERM)
import { readFileSync } from "node:fs";
import { WebSocketServer } from "ws";

const reply = readFileSync(process.argv[2], "utf8");
const welcome = reply.replace(/"_act":"[^"]*"/, '"_act":"welcome"');
const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
server.on("listening", () => console.log(`port ${server.address().port}`));
server.on("connection", (socket) => {
  socket.send(welcome);
  socket.on("message", () => socket.send(reply));
});
