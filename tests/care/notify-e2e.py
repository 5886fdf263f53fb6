#!/usr/bin/env python3
"""The real orvake as a notify service: a datagram socket opened here is its
NOTIFY_SOCKET, with a 2 s watchdog. Noise is fed on standard input in real
time; then the input stalls. While blocks flow the station pings; once the
block thread takes no block (the stalled input, before it counts as lost) the
pings stop; once the input counts as lost the retry loop's turns bring them
back; SIGTERM ends with STOPPING=1.

usage: notify-e2e.py ORVAKE"""
import os, random, signal, socket, subprocess, sys, tempfile, time

orvake = sys.argv[1]
work = tempfile.mkdtemp(prefix='orvake-notify-')
station = os.path.join(work, 'station')
os.mkdir(station)
open(os.path.join(station, 'Create.txt'), 'w').write('15\r\n1000\r\n800\r\n')
open(os.path.join(station, 'Header.txt'), 'w').write('N\r\n')
path = os.path.join(work, 'notify')
sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
sock.bind(path)
sock.setblocking(False)
env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC='2000000', QT_QPA_PLATFORM='offscreen')
env.pop('WATCHDOG_PID', None)
proc = subprocess.Popen([orvake, '--headless', '--dir', station, '--input', 'stdin',
                         '--input-format', 'u8:8192'], stdin=subprocess.PIPE,
                        stderr=subprocess.PIPE, env=env)
start = time.monotonic()
messages = []  # (seconds since start, text)
rnd = random.Random(1)


def drain():
    while True:
        try:
            messages.append((time.monotonic() - start, sock.recv(4096).decode()))
        except BlockingIOError:
            return


def wait(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.1)
        drain()


def fail(why):
    proc.kill()
    for t, m in messages:
        print('%6.2f %r' % (t, m))
    sys.exit('FAIL: ' + why)


for _ in range(16):  # 8 s of noise, a block each half second
    proc.stdin.write(bytes(max(0, min(255, round(128 + rnd.gauss(0, 20)))) for _ in range(4096)))
    proc.stdin.flush()
    wait(0.5)
stalled = time.monotonic() - start
wait(9)  # the input stalls: counted as lost after 5 s without sound
proc.send_signal(signal.SIGTERM)
status = proc.wait(10)
wait(0.2)

if not messages or not messages[0][1].startswith('READY=1\nSTATUS=recording, '):
    fail('the first message is not READY=1 with the recording status')
pings = [t for t, m in messages if m == 'WATCHDOG=1']
lost = [t for t, m in messages if m.startswith('STATUS=sound input lost since ')]
if len([t for t in pings if t < stalled]) < 4:
    fail('too few pings while blocks flowed')
if not lost:
    fail('no status for the lost input')
# The last block is older than the 2 s interval from stalled + 2 s on, and
# the input counts as lost 5 s after its last sound.
held = [t for t in pings if stalled + 2.6 <= t < lost[0] - 0.2]
if held:
    fail('pings went on while the block thread took no block: %r' % held)
if not [t for t in pings if t > lost[0]]:
    fail('no pings from the retry loop while the input was lost')
if messages[-1][1] != 'STOPPING=1\nSTATUS=shutting down' or status != 0:
    fail('shut-down not told (exit status %d)' % status)
print('pings while flowing: %d; last ping before the loss at %.1f s, input stalled at %.1f s, '
      'lost status at %.1f s; pings after the loss: %d' %
      (len([t for t in pings if t < stalled]), max([t for t in pings if t < lost[0] - 0.2]),
       stalled, lost[0], len([t for t in pings if t > lost[0]])))
