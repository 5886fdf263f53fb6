#!/usr/bin/env python3
"""Checks a clips folder against an echo log: exactly one WAV and one PNG per
logged echo, named DIR/YYYY-MM-DD/HHMMSS by the echo's UTC start, each a
whole file of its kind, and nothing else in the folder.

    check_clips.py CLIPS_DIR ECHO_LOG.csv [ECHO_LOG.csv ...]
"""
import csv
import os
import struct
import sys


def fail(message):
    print("check_clips: " + message, file=sys.stderr)
    sys.exit(1)


def chunks(data):
    """The RIFF/WAVE file's chunks as (id, body)."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("no RIFF/WAVE header")
    if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        raise ValueError("the RIFF size is not the file's")
    at = 12
    found = []
    while at < len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if len(body) != size:
            raise ValueError("chunk %r runs past the end" % cid)
        found.append((cid, body))
        at += 8 + size + (size & 1)
    return found


def check_wav(path, seconds):
    data = open(path, "rb").read()
    try:
        parts = dict(chunks(data))
    except ValueError as e:
        fail("%s: %s" % (path, e))
    fmt = struct.unpack("<HHIIHH", parts[b"fmt "][:16])
    if fmt != (1, 1, 8192, 8192, 1, 8):
        fail("%s: not PCM unsigned 8-bit mono at 8192 samples/s: %r" % (path, fmt))
    info = parts.get(b"LIST", b"")
    if not info.startswith(b"INFO") or b"first_sample_utc=" not in info:
        fail("%s: no LIST/INFO chunk with the first sample's instant" % path)
    samples = len(parts[b"data"])
    # 2 s before, the echo, 2 s after; at most its first 60 s. A clip cut by
    # the start or the end of the sound is shorter; a live one may be longer
    # by the jitter of the blocks' arrival that its timeline evened out.
    longest = (min(seconds, 60) + 4) * 8192 + 8192 // 4
    if samples > longest or samples < 8192:
        fail("%s: %d samples for an echo of %d s" % (path, samples, seconds))


def main():
    clips = sys.argv[1]
    expected = {}
    for log in sys.argv[2:]:
        with open(log, newline="") as f:
            for row in csv.DictReader(f):
                day, time = row["start_utc"].split(" ")
                stem = os.path.join(day, time.replace(":", ""))
                if stem in expected:
                    fail("two echoes start at %s: the test needs a sky without" % stem)
                expected[stem] = int(row["duration_s"])
    if not expected:
        fail("no echo was logged: the test shows nothing")
    found = set()
    for root, dirs, files in os.walk(clips):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), clips))
    want = {s + ext for s in expected for ext in (".wav", ".png")}
    if found != want:
        fail("files not as logged: missing %s, extra %s"
             % (sorted(want - found), sorted(found - want)))
    for stem, seconds in expected.items():
        check_wav(os.path.join(clips, stem + ".wav"), seconds)
        png = open(os.path.join(clips, stem + ".png"), "rb").read()
        if png[:8] != b"\x89PNG\r\n\x1a\n" or not png.endswith(b"IEND\xaeB`\x82"):
            fail("%s.png: not a whole PNG file" % stem)
    print("%d echoes, %d clips" % (len(expected), len(found) // 2))


main()
