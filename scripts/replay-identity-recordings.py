#!/usr/bin/env python3
"""Writes the recordings that scripts/replay-identity replays.

Deterministic: a fixed seed, so every run writes the same bytes."""
import math
import random
import struct
import sys
import wave
from pathlib import Path


def samples(seconds, rate, noise, bursts, seed):
    rng = random.Random(seed)
    for i in range(int(seconds * rate)):
        t = i / rate
        v = rng.gauss(0.0, noise)
        for start, length, hz, amp in bursts:
            if start <= t < start + length:
                v += amp * math.sin(2 * math.pi * hz * t)
        yield max(-1.0, min(1.0, v))


def write(path, rate, width, channels, seconds, noise, bursts, seed):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        frames = bytearray()
        for v in samples(seconds, rate, noise, bursts, seed):
            if width == 1:
                frame = bytes([int(round(128 + v * 127))])
            else:
                frame = struct.pack("<h", int(round(v * 32767)))
            frames += frame * channels
        w.writeframes(bytes(frames))


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    bursts = [(20 + 37 * k, 1 + k % 4, 750 + 23 * k, 0.15 + 0.02 * (k % 5)) for k in range(30)]
    write(out / "u8.wav", 8192, 1, 1, 1260, 0.02, bursts, 1)
    write(out / "s16.wav", 44100, 2, 2, 300, 0.015, bursts[:8], 2)
    loud = [(5 + 11 * k, 2, 600 + 19 * k, 0.9) for k in range(15)]
    write(out / "loud.wav", 8192, 1, 1, 200, 0.3, loud, 3)


if __name__ == "__main__":
    main()
