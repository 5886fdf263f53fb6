#!/usr/bin/env python3
"""The real orvake looking after a station on a small tmpfs (needs root to
mount it; skipped otherwise): charts of old and new dates beside files that
must survive, --keep-charts and --min-free, the low-space warning, and noise
at 20 LSB fed on standard input whose floor the page, /status.json and
/metrics give over HTTP.

usage: station-care-e2e.py ORVAKE"""
import json, os, random, re, signal, socket, subprocess, sys, tempfile, time, urllib.request

SKIP = 77
orvake = sys.argv[1]
work = tempfile.mkdtemp(prefix='orvake-care-')
disk = os.path.join(work, 'disk')
os.mkdir(disk)
if os.geteuid() != 0 or subprocess.call(['mount', '-t', 'tmpfs', '-o', 'size=8m,mode=755', 'tmpfs', disk]) != 0:
    print('SKIP: cannot mount a tmpfs (needs root)')
    sys.exit(SKIP)
proc = None
try:
    charts = os.path.join(disk, 'charts')
    os.mkdir(charts)
    open(os.path.join(disk, 'Create.txt'), 'w').write('15\r\n1000\r\n800\r\n')
    open(os.path.join(disk, 'Header.txt'), 'w').write('charts/STN\r\nCare test\r\n')
    old = ['STN2001010000.png', 'STN2001010010-2.png']
    new = ['STN6912312350.png']  # far ahead: never old
    for n in old + new:
        open(os.path.join(charts, n), 'wb').write(b'x' * 1000)
    survivors = ['charts/notes.txt', 'charts/STN2001010000.png.tmp', 'echoes-2001-01.csv',
                 'STN2001010000.png', 'Observer.ini']
    for n in survivors:
        open(os.path.join(disk, n), 'wb').write(b'y')
    # Fill the disk to under 2 MiB free, so --min-free 3M asks for room.
    # Charts of the last six days (by the wall clock: young enough to keep).
    filler = [time.strftime('STN%y%m%d%H%M.png', time.localtime(time.time() - (7 - d) * 86400))
              for d in range(1, 7)]
    for n in filler:
        open(os.path.join(charts, n), 'wb').write(b'z' * (1024 * 1024))
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        port = s.getsockname()[1]
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    proc = subprocess.Popen([orvake, '--headless', '--dir', disk, '--input', 'stdin',
                             '--input-format', 'u8:8192', '--http', '127.0.0.1:%d' % port,
                             '--keep-charts', '10', '--min-free', '3M'],
                            stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    rnd = random.Random(1)
    noise = bytes(max(0, min(255, round(128 + rnd.gauss(0, 20)))) for _ in range(8192 * 40))
    proc.stdin.write(noise)
    proc.stdin.flush()

    def get(path):
        return urllib.request.urlopen('http://127.0.0.1:%d%s' % (port, path), timeout=5).read().decode()

    status = None
    deadline = time.time() + 60
    while time.time() < deadline:
        try:
            status = json.loads(get('/status.json'))
            if status['noise_floor_db'] is not None and status['hour_recorded_s'] >= 35:
                break
        except OSError:
            pass
        time.sleep(0.5)
    metrics = get('/metrics')
    page = get('/')
    proc.stdin.close()
    proc.wait(20)
    err = proc.stderr.read().decode()
    problems = []
    if status is None or not (7.0 <= status['noise_floor_db'] <= 9.0):
        problems.append('noise floor %r, not about 8 dB' % (status and status['noise_floor_db']))
    if status['clock_synchronised'] not in (True, False, None):
        problems.append('clock_synchronised is no boolean')
    if not status['disk_low'] or not status['disk_free_bytes'] or status['disk_free_bytes'] < 3 << 20:
        problems.append('disk figures: %r %r' % (status['disk_low'], status['disk_free_bytes']))
    m = re.search(r'^orvake_noise_floor_db (\S+)$', metrics, re.M)
    if not m or abs(float(m.group(1)) - status['noise_floor_db']) > 0.5:
        problems.append('orvake_noise_floor_db missing or off')
    for name in ('orvake_disk_free_bytes', 'orvake_charts', 'orvake_charts_bytes'):
        if not re.search(r'^%s \d+$' % name, metrics, re.M):
            problems.append(name + ' missing')
    if 'id="noise" class="bad"' not in page or 'id="disk" class="bad"' not in page:
        problems.append('the page does not show the noise and the disk in red')
    # Removal by age trusts only a synchronised clock; on a machine whose
    # clock is not, the station says so once instead (the oldest charts
    # still go for room below).
    if 'orvake: clock not synchronised' in err:
        if err.count('orvake: charts are not removed by age (--keep-charts) while the clock '
                     'is not synchronised') != 1:
            problems.append('no single line saying the clock keeps charts from removal by age')
    elif 'orvake: removed 2 charts older than 10 days' not in err:
        problems.append('no line for the charts removed by age')
    if not re.search(r'orvake: removed the \d oldest charts? to keep 3.0 MiB free', err):
        problems.append('no line for the charts removed for room')
    if err.count('free space low on the station folder') != 1:
        problems.append('the low-space warning is not said exactly once')
    left = set(os.listdir(charts))
    for n in old:
        if n in left:
            problems.append(n + ' was kept')
    for n in new:
        if n not in left:
            problems.append(n + ' was removed')
    for n in survivors:
        if not os.path.exists(os.path.join(disk, n)):
            problems.append(n + ' was removed')
    if filler[0] in left or filler[-1] not in left:
        problems.append('room was not made from the oldest charts: %r' % sorted(left))
    if problems:
        print(err)
        sys.exit('FAIL: ' + '; '.join(problems))
    print('noise floor %.1f dB; %d charts left (%s); stderr:\n%s' %
          (status['noise_floor_db'], status['charts'], ', '.join(sorted(left)), err))
finally:
    if proc and proc.poll() is None:
        proc.kill()
    subprocess.call(['umount', '-l', disk])
