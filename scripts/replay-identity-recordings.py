#!/usr/bin/env python3
"""Writes the recordings that scripts/replay-identity replays.

Deterministic: a fixed seed, so every run writes the same bytes. The noise is
drawn first and the bursts are added in their order afterwards, only over the
samples they cover, which gives the same sums as adding them sample by sample."""
import math
import random
import struct
import sys
import wave
from pathlib import Path


def samples(seconds, rate, noise, bursts, seed):
    rng = random.Random(seed)
    count = int(seconds * rate)
    values = [rng.gauss(0.0, noise) for _ in range(count)]
    for start, length, hz, amp in bursts:
        # The samples whose time t = i / rate lies in [start, start + length).
        first = max(0, math.ceil(start * rate) - 1)
        last = min(count, math.ceil((start + length) * rate) + 1)
        w = 2 * math.pi * hz
        for i in range(first, last):
            t = i / rate
            if start <= t < start + length:
                values[i] += amp * math.sin(w * t)
    return [max(-1.0, min(1.0, v)) for v in values]


def write(path, rate, width, channels, seconds, noise, bursts, seed):
    values = samples(seconds, rate, noise, bursts, seed)
    if width == 1:
        frames = bytes(int(round(128 + v * 127)) for v in values)
        if channels > 1:
            frames = bytes(b for b in frames for _ in range(channels))
    else:
        packed = struct.pack("<%dh" % len(values), *(int(round(v * 32767)) for v in values))
        if channels > 1:
            frames = b"".join(packed[2 * i:2 * i + 2] * channels for i in range(len(values)))
        else:
            frames = packed
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)


def main():
    args = sys.argv[1:]
    only = None
    if len(args) == 3 and args[0] == "--only":
        only = args[1]
        args = args[2:]
    if len(args) != 1:
        sys.exit("usage: replay-identity-recordings.py [--only u8|s16|loud] FOLDER")
    out = Path(args[0])
    out.mkdir(parents=True, exist_ok=True)
    bursts = [(20 + 37 * k, 1 + k % 4, 750 + 23 * k, 0.15 + 0.02 * (k % 5)) for k in range(30)]
    loud = [(5 + 11 * k, 2, 600 + 19 * k, 0.9) for k in range(15)]
    recordings = {
        "u8": (8192, 1, 1, 1260, 0.02, bursts, 1),
        "s16": (44100, 2, 2, 300, 0.015, bursts[:8], 2),
        "loud": (8192, 1, 1, 200, 0.3, loud, 3),
    }
    for name, shape in recordings.items():
        if only is None or only == name:
            write(out / (name + ".wav"), *shape)


if __name__ == "__main__":
    main()
