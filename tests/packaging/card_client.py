#!/usr/bin/python3
"""A page's first steps against an installed gateway: the welcome, the port
opened, an identity card read (the simulated reader holds one).

    card_client.py <port>        exit 0 when all three answered as expected
"""
import asyncio
import json
import sys

import websockets

TIMEOUT = 30


async def _exchange(ws, request):
    await ws.send(json.dumps(request))
    return json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT))


async def _read_identity_card(port):
    url = "ws://127.0.0.1:%d/" % port
    async with websockets.connect(url, open_timeout=TIMEOUT) as ws:
        welcome = json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT))
        assert welcome["_act"] == "welcome", welcome
        opened = await _exchange(ws, {"_act": "openPort", "_tflag": 1})
        assert opened["code"] == 0 and opened["_tflag"] == 1, opened
        card = await _exchange(ws, {"_act": "readIDCard", "_tflag": 2})
        assert card["code"] == 0 and card["_tflag"] == 2, card
        assert len(card["retData"]["idNumber"]) == 18, card["retData"]
        assert card["retData"]["photoBase64"], "no photo"
        return card["retData"]["idNumber"]


def read_identity_card(port):
    """The identity number read through the gateway on 127.0.0.1:port."""
    return asyncio.run(_read_identity_card(port))


if __name__ == "__main__":
    number = read_identity_card(int(sys.argv[1]))
    print("served: welcome, openPort, readIDCard", number)
