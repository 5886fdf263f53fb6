#!/usr/bin/python3
"""Drives headless Chromium on the station's page through the DevTools
protocol (a small WebSocket client of its own, standard library only).

Usage: browser_check.py CHROMIUM URL PROFILE_DIR SHOT_DIR

Loads the page at desktop and phone width (screenshots web-desktop.png and
web-phone.png in SHOT_DIR), prints what it finds, then "READY". After a line
"stopped" on standard input (the station was stopped) it watches the
freshness line for 20 s and prints when it turned stale.
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.request


class Socket:
    def __init__(self, url):
        rest = url[len("ws://"):]
        hostport, path = rest.split("/", 1)
        host, port = hostport.split(":")
        self.s = socket.create_connection((host, int(port)), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall((f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                        f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.s.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode(errors="replace"))
        self.next_id = 0

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.s.recv(n - len(data))
            if not chunk:
                raise RuntimeError("DevTools closed the connection")
            data += chunk
        return data

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            header = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.s.sendall(header + mask + masked)

    def receive(self):
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._read(8))[0]
            message += self._read(n)
            if b0 & 0x80:
                return message.decode()

    def call(self, method, **params):
        self.next_id += 1
        self.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = json.loads(self.receive())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")


def say(text):
    print(text, flush=True)


def main():
    chromium, url, profile, shots = sys.argv[1:5]
    browser = subprocess.Popen(
        [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-port=0",
         "--window-size=1024,1400", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.time() > deadline:
                raise RuntimeError("Chromium did not open its DevTools port")
            time.sleep(0.2)
        port = open(port_file).read().split()[0]
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list"))
        page = next(t for t in targets if t["type"] == "page")
        ws = Socket(page["webSocketDebuggerUrl"])

        def view(width, height, mobile, name):
            ws.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                    deviceScaleFactor=1, mobile=mobile)
            ws.call("Page.navigate", url=url)
            time.sleep(4)
            shot = ws.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
            with open(os.path.join(shots, name), "wb") as f:
                f.write(base64.b64decode(shot["data"]))

        view(1024, 1400, False, "web-desktop.png")
        say("fresh: " + str(ws.evaluate("document.getElementById('fresh').textContent")))
        view(390, 844, True, "web-phone.png")
        width = ws.evaluate("document.documentElement.scrollWidth")
        say(f"phone scroll width {width}")
        if isinstance(width, int) and width <= 390:
            say("phone scroll width ok")
        say("fresh: " + str(ws.evaluate("document.getElementById('fresh').textContent")))
        say("READY")

        sys.stdin.readline()
        stopped = time.time()
        while time.time() - stopped < 20:
            text = ws.evaluate("document.getElementById('fresh').textContent") or ""
            if "station not answering since" in text:
                took = time.time() - stopped
                say(f"stale: {text} after {took:.1f} s")
                if took <= 15:
                    say("stale within 15 s")
                colour = ws.evaluate(
                    "getComputedStyle(document.getElementById('fresh')).color") or ""
                rgb = [int(v) for v in colour[colour.find("(") + 1:colour.find(")")].split(",")[:3]]
                say(f"colour {colour}")
                if rgb[0] >= 150 and rgb[1] < 100 and rgb[2] < 100:
                    say("colour red")
                return
            time.sleep(0.5)
        say("never stale")
    finally:
        browser.kill()
        browser.wait()


if __name__ == "__main__":
    main()
