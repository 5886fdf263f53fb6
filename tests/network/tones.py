#!/usr/bin/env python3
"""Raw s16le samples at 48000/s, paced at real time, for `--input pipe:`:
quiet noise with a 900 Hz tone of one second starting at each instant given
(seconds since the epoch, by the wall clock), so that stations fed by
separate copies hear the same pings at the same time.
   tones.py T1 T2 ..."""
import math
import random
import sys
import time

RATE = 48000
wall0 = time.time()
pings = [float(s) - wall0 for s in sys.argv[1:]]
rng = random.Random(1)
noise = [int(rng.gauss(0, 30)) for _ in range(RATE)]
quiet = b"".join(v.to_bytes(2, "little", signed=True) for v in noise)
out = sys.stdout.buffer
start = time.monotonic()
chunk = RATE // 10
n = 0
while True:
    t0, t1 = n / RATE, (n + chunk) / RATE
    active = [p for p in pings if p < t1 and p + 1.0 > t0]
    if not active:
        frame = quiet[(n % RATE) * 2:(n % RATE + chunk) * 2]
    else:
        frame = bytearray()
        for i in range(n, n + chunk):
            t = i / RATE
            v = noise[i % RATE]
            if any(p <= t < p + 1.0 for p in active):
                v += int(12000 * math.sin(2 * math.pi * 900 * t))
            frame += max(-32768, min(32767, v)).to_bytes(2, "little", signed=True)
    try:
        out.write(frame)
        out.flush()
    except BrokenPipeError:
        sys.exit(0)
    n += chunk
    ahead = n / RATE - (time.monotonic() - start)
    if ahead > 0:
        time.sleep(ahead)
