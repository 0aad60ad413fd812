// SHA-1, Base64, the handshake's pure parts, the frame codec and client ids.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "net/base64.h"
#include "net/frame.h"
#include "net/handshake.h"
#include "net/sha1.h"

namespace {

// Writes each digest byte as two lowercase hex digits, so the text is twice the digest's length.
// %02x pads, so byte 0x0a becomes "0a" and not "a", and pair has room for both digits and the
// terminator snprintf adds.
std::string hex(const Sha1Digest& digest) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

// Casts each int to one byte, which keeps its low 8 bits, so frame bytes can be written as hex
// literals or characters; the values are meant to lie in 0..255.
Bytes bytesOf(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// The lengths sit where SHA-1 padding changes shape. The pad adds one 0x80 byte and an 8-byte bit
// length, so 55 bytes is the longest input that fits one 64-byte block and 56 needs a second. 63,
// 64 and 65 straddle the block edge, 119 and 120 do the same one block later, and a million bytes
// runs many blocks through the loop.
TEST(Sha1Test, MatchesFipsAndPaddingBoundaryVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      // Around the 56-byte padding limit and the 64-byte block size.
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
      {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
      {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The failure message names only the length, because the million-byte input would flood the
  // output.
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha1(c.input)), c.digest) << "length " << c.input.size();
  }
}

// Inputs of length 0 to 6 cover every remainder modulo 3: one leftover byte gives two characters
// and "==", two leftover bytes give three and "=". The last case uses bytes above 0x7F, which a
// signed char would make negative: 0xFF 0xFE splits into six-bit groups 63, 63 and 56, then
// padding.
TEST(Base64Test, MatchesRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64Encode(c.first), c.second) << c.first;
}

// The accept value is the Base64 of the SHA-1 of the client key joined with the protocol's fixed
// GUID, so this checks both helpers above working together. The response head must end with an
// empty line.
TEST(HandshakeTest, AcceptValueAndResponseFollowTheRfcExample) {
  EXPECT_EQ(computeAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(buildHandshakeResponse("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

// A browser's upgrade request with `fields` in place of its usual ones.
std::string upgrade(const std::string& fields, const std::string& requestLine = "GET / HTTP/1.1") {
  // Each field in fields must already end in CRLF. The final CRLF is the blank line that ends the
  // head, which parseHttpRequest requires.
  return requestLine + "\r\nHost: 127.0.0.1:17798\r\n" + fields + "\r\n";
}

// The four fields a valid upgrade needs. Cases append to it to add a duplicate key or an Origin.
const std::string kUsual =
    "Upgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

// Expected statuses: 101 accepts, 400 rejects a malformed or ambiguous request, and 426 asks for
// version 13 when the version is missing or different. The key is compared only when the upgrade
// is accepted.
TEST(HandshakeTest, UpgradeRequestsAreJudgedByTheRfc) {
  struct Case {
    std::string request;
    int status;
    std::string key;
  };
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const Case cases[] = {
      {upgrade(kUsual), 101, key},
      // Field names in any case, as proxies and HTTP/2 front ends send them.
      {upgrade("upgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
               "sec-websocket-key: " + key + "\r\nsec-websocket-version: 13\r\n"),
       101, key},
      // The key is cut at the first character outside Base64; a long one is
      // read without the stack growing with it.
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc$def\r\n"
               "Sec-WebSocket-Version: 13\r\n"),
       101, "abc"},
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
               std::string(12000, 'K') + "\r\nSec-WebSocket-Version: 13\r\n"),
       101, std::string(12000, 'K')},
      {upgrade(kUsual, "POST / HTTP/1.1"), 400, ""},
      {upgrade(kUsual, "GET / HTTP/1.0"), 400, ""},
      {upgrade("Connection: Upgrade\r\nSec-WebSocket-Key: " + key + "\r\nSec-WebSocket-Version: 13\r\n"), 400, ""},
      {upgrade("Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Key: " + key +
               "\r\nSec-WebSocket-Version: 13\r\n"),
       400, ""},
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"), 400, ""},
      // The key only from its own field: not from another field's value, not twice.
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nX-Note: Sec-WebSocket-Key: " + key +
               "\r\nSec-WebSocket-Version: 13\r\n"),
       400, ""},
      {upgrade(kUsual + "Sec-WebSocket-Key: c2Vjb25kIGtleSBoZXJlIQ==\r\n"), 400, ""},
      // Which of two origins would count is anyone's guess: neither does.
      {upgrade(kUsual + "Origin: https://a.example\r\nOrigin: https://b.example\r\n"), 400, ""},
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
               "\r\nSec-WebSocket-Version: 8\r\n"),
       426, ""},
      {upgrade("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key + "\r\n"),
       426, ""},
  };
  // An open origin policy and a loopback peer, so only the request's own shape decides each
  // status.
  OriginPolicy everyone("*");
  for (const Case& c : cases) {
    HttpRequest request;
    // Every case must parse, so each refusal comes from decideUpgrade and not from the parser.
    // Messages are cut to 200 characters because one request carries a 12000-character key.
    ASSERT_TRUE(parseHttpRequest(c.request, request)) << c.request.substr(0, 200);
    UpgradeDecision decision = decideUpgrade(request, everyone, true);
    EXPECT_EQ(decision.status, c.status) << c.request.substr(0, 200);
    if (c.status == 101) {
      EXPECT_EQ(decision.key, c.key);
    }
  }
}

// A star admits any origin, and also a request without one from a remote peer. A listed policy
// refuses other origins with 403, whatever the case of the field name. Leaving Origin out passes
// only from a loopback peer, while a matching Origin passes from anywhere.
TEST(HandshakeTest, OriginsAreCheckedAndOnlyLocalProgramsMayLeaveThemOut) {
  struct Case {
    std::string policy;
    std::string originField;  // empty: no Origin
    bool loopbackPeer;
    int status;
  };
  const Case cases[] = {
      {"*", "Origin: https://evil.example\r\n", true, 101},
      {"*", "", false, 101},
      {"https://desk.example.org", "Origin: https://desk.example.org\r\n", true, 101},
      {"https://desk.example.org", "origin: https://evil.example\r\n", true, 403},
      {"https://desk.example.org", "", true, 101},
      {"https://desk.example.org", "", false, 403},
      {"https://desk.example.org", "Origin: https://desk.example.org\r\n", false, 101},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    // Sends kUsual plus the case's Origin field, or nothing extra when originField is empty.
    ASSERT_TRUE(parseHttpRequest(upgrade(kUsual + c.originField), request));
    EXPECT_EQ(decideUpgrade(request, OriginPolicy(c.policy), c.loopbackPeer).status, c.status)
        << c.policy << " / " << c.originField << " / loopback " << c.loopbackPeer;
  }
}

TEST(HandshakeTest, MalformedRequestHeadsAreNotParsed) {
  // Each head breaks the grammar once: an empty request line, a missing version, a fourth token, a
  // doubled space, a field without a colon, an empty name, a name with a space, and a head with no
  // closing blank line.
  const std::string heads[] = {
      "\r\n",
      "GET /\r\n\r\n",
      "GET / HTTP/1.1 extra\r\n\r\n",
      "GET  / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\n",  // no blank line
  };
  for (const std::string& head : heads) {
    HttpRequest request;
    EXPECT_FALSE(parseHttpRequest(head, request)) << head;
  }
  HttpRequest request;
  // A bare LF inside a field makes the whole head fail, so the text after it is never read as a
  // separate Origin field.
  EXPECT_FALSE(parseHttpRequest("GET / HTTP/1.1\r\nX-A: a\nOrigin: https://x.example\r\n\r\n",
                                request));
  // Surrounding spaces and tabs are stripped from the value, while inner spacing stays, as "one
  // ,two" shows below.
  ASSERT_TRUE(
      parseHttpRequest("GET /a?b HTTP/1.1\r\nX-A:  one ,two\t\r\nx-a: three\r\n\r\n", request));
  EXPECT_EQ(request.target, "/a?b");
  // Names match without regard to case, and header gives the first field of that name when two are
  // present.
  EXPECT_EQ(*request.header("X-A"), "one ,two");
  EXPECT_EQ(request.headerCount("x-A"), 2);
  // Tokens are the comma-separated pieces of every field with that name, trimmed and compared
  // without case. "TWO" matches "two", "three" comes from the second field, and "on" fails because
  // a token must match whole, not as a prefix of "one".
  EXPECT_TRUE(request.headerHasToken("x-a", "TWO"));
  EXPECT_TRUE(request.headerHasToken("x-a", "three"));
  EXPECT_FALSE(request.headerHasToken("x-a", "on"));
}

// Each refusal closes the connection and declares an empty body. 426 also names version 13, so the
// client knows which version to retry with. 503 and 400 are checked only by their status lines.
TEST(HandshakeTest, RefusalsEndTheConnectionAndNameTheVersion) {
  EXPECT_EQ(buildRefusalResponse(403),
            "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(buildRefusalResponse(426),
            "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
            "Connection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(buildRefusalResponse(503).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
  EXPECT_EQ(buildRefusalResponse(400).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
}

// Four threads draw 5000 ids each at the same time. Each id must have the shape client_<ms>_<n>,
// with ms between the two clock samples below and n at least 1000, and all 20000 ids must be
// distinct.
TEST(HandshakeTest, ClientIdsAreUniqueAcrossThreads) {
  const std::regex shape("^client_([0-9]+)_([0-9]+)$");
  auto nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  long long before = nowMs();
  // One vector per thread, so push_back needs no lock; the vectors are read only after every join.
  std::vector<std::vector<std::string>> drawn(4);
  std::vector<std::thread> threads;
  for (auto& ids : drawn) {
    threads.emplace_back([&ids] {
      for (int i = 0; i < 5000; ++i) ids.push_back(generateClientId());
    });
  }
  for (auto& t : threads) t.join();
  long long after = nowMs();

  std::set<std::string> unique;
  for (const auto& ids : drawn) {
    for (const std::string& id : ids) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(id, match, shape)) << id;
      long long ms = std::stoll(match[1].str());
      EXPECT_GE(ms, before);
      EXPECT_LE(ms, after);
      EXPECT_GE(std::stoll(match[2].str()), 1000);
      unique.insert(id);
    }
  }
  EXPECT_EQ(unique.size(), 20000u) << "a repeated id would send one client's replies to another";
}

// 0x81 is the FIN bit with opcode 1, and 0x85 is the mask bit with length 5. The next four bytes
// form the key big-endian, 0x37FA213D. Each payload byte is XORed with the key byte at its
// position modulo 4, so 0x7F XOR 0x37 gives the first byte, 0x48.
TEST(FrameTest, DecodesTheRfcMaskedHelloAndEmptyFrames) {
  WebSocketFrame hello =
      parseFrame(bytesOf({0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58}));
  EXPECT_TRUE(hello.fin);
  EXPECT_EQ(hello.opcode, kOpText);
  EXPECT_TRUE(hello.masked);
  EXPECT_EQ(hello.payloadLength, 5u);
  EXPECT_EQ(hello.maskingKey, 0x37FA213Du);
  EXPECT_EQ(hello.payload, bytesOf({0x48, 0x65, 0x6C, 0x6C, 0x6F}));

  // A length byte of 0 with the mask bit clear: no key and no payload.
  WebSocketFrame empty = parseFrame(bytesOf({0x81, 0x00}));
  EXPECT_TRUE(empty.payload.empty());
  EXPECT_FALSE(empty.masked);

  // An extended length that ends the bytes exactly: a complete empty frame.
  EXPECT_TRUE(parseFrame(bytesOf({0x81, 126, 0, 0})).payload.empty());
  // Code 127 reads an 8-byte length. A zero length that ends the input is a complete frame, just
  // as with the 2-byte form above.
  EXPECT_TRUE(parseFrame(bytesOf({0x81, 127, 0, 0, 0, 0, 0, 0, 0, 0})).payload.empty());

  // First byte 0x00 means FIN clear and opcode 0, a middle piece of a fragmented message.
  WebSocketFrame continuation = parseFrame(bytesOf({0x00, 0x01, 'x'}));
  EXPECT_FALSE(continuation.fin);
  EXPECT_EQ(continuation.opcode, kOpContinuation);
}

// Lengths up to 125 fit the 7-bit field. 126 to 65535 use code 126 and two big-endian bytes, so
// 300 is 0x01 0x2C. Anything larger uses code 127 and eight bytes, so 65536 becomes 0 0 0 0 0 1 0
// 0.
TEST(FrameTest, CreateFrameUsesTheShortestLengthCode) {
  struct Case {
    std::size_t size;
    Bytes header;
  };
  const Case cases[] = {
      {0, bytesOf({0x81, 0})},
      {5, bytesOf({0x81, 5})},
      {125, bytesOf({0x81, 125})},
      {126, bytesOf({0x81, 126, 0x00, 0x7E})},
      {300, bytesOf({0x81, 126, 0x01, 0x2C})},
      {65535, bytesOf({0x81, 126, 0xFF, 0xFF})},
      {65536, bytesOf({0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0})},
  };
  for (const Case& c : cases) {
    std::string payload(c.size, 'p');
    Bytes frame = createFrame(payload, kOpText);
    // Header plus payload and nothing more means the frame carries no masking key.
    ASSERT_EQ(frame.size(), c.header.size() + c.size) << c.size;
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + c.header.size()), c.header) << c.size;
    EXPECT_EQ(parseFrame(frame).payload, Bytes(payload.begin(), payload.end())) << c.size;
  }
  // 0x8A is FIN with opcode 0xA, a pong, here with an empty payload.
  EXPECT_EQ(createFrame("", kOpPong), bytesOf({0x8A, 0x00}));
}

// Each message names the first part the bytes run out in: header, extended length, mask, then
// payload.
TEST(FrameTest, IncompleteFramesThrowTheirMessage) {
  Bytes shortPayload = bytesOf({0x81, 126, 0x00, 0x7E});
  // Code 126 with 0x007E declares 126 bytes, but resize supplies only 100, filled with 'x'.
  shortPayload.resize(4 + 100, 'x');  // 126 declared, 100 present
  const std::pair<Bytes, const char*> cases[] = {
      {bytesOf({}), "Invalid frame: too short"},
      {bytesOf({0x81}), "Invalid frame: too short"},
      {bytesOf({0x81, 126, 0x00}), "Invalid frame: incomplete extended length"},
      {bytesOf({0x81, 127, 0, 0, 0, 0, 0, 0, 0}), "Invalid frame: incomplete extended length"},
      {bytesOf({0x81, 0x85, 1, 2, 3}), "Invalid frame: incomplete mask"},
      {shortPayload, "Invalid frame: incomplete payload"},
      // A declared length near 2^64 must not wrap the bounds check.
      {bytesOf({0x81, 127, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}),
       "Invalid frame: incomplete payload"},
  };
  for (const auto& c : cases) {
    // A frame that parses counts as a failure. Any exception other than runtime_error escapes and
    // fails the test, and the message must match exactly.
    try {
      parseFrame(c.first);
      ADD_FAILURE() << "no error for " << c.second;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.second);
    }
  }
}

}  // namespace
