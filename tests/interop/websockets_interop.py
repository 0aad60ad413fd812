"""Python's websockets (Debian's python3-websockets) against the echo server
named on the command line: text both ways, ping/pong, 60,000-byte messages,
a clean close.

    /usr/bin/python3 websockets_interop.py path/to/interop_echo_server
"""
import asyncio
import subprocess
import sys
import unittest

import websockets

WAIT = 10
ECHO_SERVER = None


class WebsocketsInteropTest(unittest.IsolatedAsyncioTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = subprocess.Popen([ECHO_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline().strip()
        if not line.startswith("port "):
            cls.server.kill()
            raise RuntimeError("unexpected first line: %r" % line)
        cls.url = "ws://127.0.0.1:%s/" % line.split()[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        code = cls.server.wait(timeout=WAIT)
        assert code == 0, "echo server exited with %d" % code

    def connect(self):
        return websockets.connect(self.url, open_timeout=WAIT, close_timeout=WAIT, max_size=2**20)

    async def test_text_both_ways(self):
        async with self.connect() as ws:
            for text in ["hello", "", '{"_act":"beep"}', "\u00fcn\u00efc\u00f6d\u00e9 \u2713"]:
                await ws.send(text)
                self.assertEqual(await asyncio.wait_for(ws.recv(), WAIT), text)

    async def test_ping_gets_its_pong(self):
        async with self.connect() as ws:
            pong = await ws.ping(b"are you there")
            latency = await asyncio.wait_for(pong, WAIT)
            self.assertIsNotNone(latency)

    async def test_large_messages(self):
        big = "".join(chr(97 + i % 26) for i in range(60000))
        async with self.connect() as ws:
            await ws.send(big)
            self.assertEqual(await asyncio.wait_for(ws.recv(), WAIT), big)

    async def test_clean_close(self):
        ws = await self.connect()
        await ws.close(code=1000, reason="done")
        self.assertEqual(ws.close_code, 1000)
        await asyncio.wait_for(ws.wait_closed(), WAIT)


if __name__ == "__main__":
    ECHO_SERVER = sys.argv.pop(1)
    unittest.main()
