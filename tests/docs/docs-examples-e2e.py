#!/usr/bin/python3
"""Every command example a newcomer reads runs as written.

docs-examples-e2e.py SOURCE_DIR BUILD_DIR

The examples are taken from the README and the guides in docs/ (the lines of
their code blocks that start with a command, `$ ` lines where a block shows
a session, and commands written inline), from each program's --help and from
its man page. Each one has a row in EXAMPLES below: how it runs (in a
temporary copy of the checkout's layout: build/, scripts/ and docs/ as links,
a station/ folder as scripts/run makes it, the programs on PATH as the
package puts them in /usr/bin), or why it cannot run here. A program that
runs until stopped is stopped with SIGTERM once it has shown that it is under
way, and must then end with status 0. An example without a row, or a row
whose example no longer appears anywhere, fails the test: a new example is
tried before it is published.
"""
import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

source_dir, build_dir = (os.path.abspath(a) for a in sys.argv[1:3])
PROGRAMS = {
    "orvake": "src/app/orvake",
    "orvake-replay": "tools/replay/orvake-replay",
    "orvake-report": "tools/report/orvake-report",
    "orvake-simulate": "tools/simulate/orvake-simulate",
    "orvake-network": "tools/network/orvake-network",
}

# ---------------------------------------------------------------- extraction

COMMAND_START = re.compile(r"^\(?(\.\./)?[a-z][a-z0-9_./-]*( |$)")
SYNOPSIS = re.compile(r"\[--|\| --")
INLINE = re.compile(r"`((?:\.\./)?(?:build/[a-z/]+/)?orvake[a-z-]* [^`]*)`")


def normal(text):
    return " ".join(text.split())


def joined(lines):
    """Lines with their `\\` continuations joined."""
    out, pending = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        out.append(pending + line)
        pending = ""
    if pending:
        out.append(pending)
    return out


def markdown_examples(path):
    found = []
    text = open(path, encoding="utf-8").read()
    block = None
    for line in text.split("\n"):
        if line.startswith("```"):
            if block is None:
                block = []
                continue
            session = [l[2:] for l in block if l.startswith("$ ")]
            lines = session if session else [l for l in joined(block) if COMMAND_START.match(l)]
            found += [l for l in lines if not SYNOPSIS.search(l)]
            block = None
        elif block is not None:
            block.append(line)
        else:
            found += [m.group(1) for m in INLINE.finditer(line)]
    return found


def help_examples(exe):
    text = subprocess.run([exe, "--help"], capture_output=True, text=True, check=True).stdout
    lines = text.split("\n")
    start = lines.index("Examples:") + 1
    body = []
    for line in lines[start:]:
        if not line.strip():
            break
        body.append(line)
    return joined(body)


def man_examples(path):
    text = open(path, encoding="utf-8").read()
    section = text.split(".SH EXAMPLES", 1)[1].split("\n.SH", 1)[0]
    found = []
    for block in re.findall(r"\.nf\n(.*?)\n\.fi", section, re.S):
        lines = [l.replace("\\-", "-").replace("\\e", "\\") for l in block.split("\n")]
        found += joined(lines)
    return found


def all_examples():
    where = {}

    def add(text, origin):
        where.setdefault(normal(text), set()).add(origin)

    docs = [os.path.join(source_dir, "README.md")]
    docs += sorted(os.path.join(source_dir, "docs", f)
                   for f in os.listdir(os.path.join(source_dir, "docs")) if f.endswith(".md"))
    for path in docs:
        for e in markdown_examples(path):
            add(e, os.path.relpath(path, source_dir))
    for name, exe in PROGRAMS.items():
        for e in help_examples(os.path.join(build_dir, exe)):
            add(e, name + " --help")
        for e in man_examples(os.path.join(build_dir, "package-files", "man", name + ".1")):
            add(e, name + "(1)")
    return where

# ---------------------------------------------------------------- the table


class Skip:
    def __init__(self, reason):
        self.reason = reason


class Run:
    """Runs to its end with status 0 in `where`; `files` must exist after it."""

    def __init__(self, where, files=(), subst=None, needs=()):
        self.where, self.files, self.subst, self.needs = where, files, subst or {}, needs


class Serve:
    """Runs until stopped: SIGTERM once `until` (a text on its output, or a
    file) shows it under way; it must then end with status 0."""

    def __init__(self, where, until, subst=None, needs=()):
        self.where, self.until, self.subst, self.needs = where, until, subst or {}, needs


# The station tells a service manager when it records (READY=1).
READY = "ready"
NO_SDR = Skip("needs an RTL-SDR dongle and rtl_fm")
BROKER_RECIPE = Skip("root's /etc/mosquitto: network_broker_recipe_e2e runs these steps "
                     "with a folder of its own for /etc/mosquitto")
SYSTEM = Skip("changes the system as root (users, /usr/local, systemd units)")
CROSS = Skip("the cross build of the whole tree: scripts/test's aarch64 stage")
FRAGMENT = Skip("a program or command named in a sentence, not a command line")
VARLIB = {"/var/lib/orvake": "{tmp}/var-lib-orvake"}
PORT = {"8080": "{port}"}

EXAMPLES = {
    # README
    "scripts/run # installs what is missing, builds, and starts ORVAKE in station/":
        Skip("installs packages, builds and then runs for good; its last step, "
             "scripts/start-station, is simulate_start_station_fallback_e2e"),
    "scripts/test # installs what is missing, builds, and passes every test":
        Skip("runs the whole suite this test is part of"),
    "orvake --list-inputs": Run("checkout"),
    "orvake --input demo": Serve("demo", READY, needs=["demo"]),
    "orvake-report rmob --dir demo": Run("checkout", needs=["demo"],
                                         files=["demo/DEMO_{mmyyyy}rmob.TXT"]),
    "orvake --help": Run("checkout"),
    "orvake-network --help": Run("checkout"),
    "orvake-network watch": FRAGMENT,
    "orvake-report rmob": FRAGMENT,
    "orvake-report plot": FRAGMENT,
    "orvake-replay --hourly": FRAGMENT,
    # docs/design.md
    "cmake --build build -j2 --target chart_tests":
        Skip("builds in the build tree this test runs from"),
    "build/tests/chart/chart_tests --gtest_filter='RoadTimeline.*'": Run("checkout"),
    "(cd build && ctest -R RoadTimeline) # the same through CTest":
        Skip("runs the suite this test is part of"),
    "(cd build && ctest -L slow) # only the slow recovery tests":
        Skip("runs the suite this test is part of"),
    # docs/inputs.md and orvake --help
    "orvake --headless --input pipe:'rtl_fm -M usb -f 143.049M -s 48000 -' --input-format s16le:48000":
        NO_SDR,
    "orvake --headless --input pipe:'rtl_sdr -f 143049000 -s 240000 -' --input-format cu8:240000":
        Skip("needs an RTL-SDR dongle and rtl_sdr"),
    "build/tools/replay/orvake-replay --dir station --start \"2026-12-14 21:00:00\" "
    "--echo-log echoes.csv night.flac":
        Run("checkout", needs=["night.flac"], files=["echoes.csv", "station/ORV2612142100.png"]),
    # docs/network.md
    "apt install mosquitto": Skip("installs a package as root (mosquitto is installed here)"),
    "mkdir -p /etc/mosquitto/orvake": BROKER_RECIPE,
    "cp docs/mosquitto/acl /etc/mosquitto/orvake/": BROKER_RECIPE,
    "cp docs/mosquitto/mosquitto.conf /etc/mosquitto/conf.d/orvake.conf": BROKER_RECIPE,
    "cd /etc/mosquitto/orvake": BROKER_RECIPE,
    "openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -subj \"/CN=ORVAKE network CA\" "
    "-keyout ca.key -out ca.crt": BROKER_RECIPE,
    "openssl req -newkey rsa:3072 -nodes -subj \"/CN=broker.example.org\" -keyout server.key "
    "-out server.csr": BROKER_RECIPE,
    "printf 'subjectAltName=DNS:broker.example.org\\n' >server.ext": BROKER_RECIPE,
    "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 825 "
    "-extfile server.ext -out server.crt": BROKER_RECIPE,
    "chown mosquitto: server.key": BROKER_RECIPE,
    "chmod 600 server.key ca.key": BROKER_RECIPE,
    "mosquitto_passwd -c passwd watcher":
        Skip("asks for the password at the terminal; network_broker_recipe_e2e gives it with -b"),
    "mosquitto_passwd passwd BE-Namur-1 # one per station":
        Skip("asks for the password at the terminal; network_broker_recipe_e2e gives it with -b"),
    "chown mosquitto: passwd": BROKER_RECIPE,
    "chmod 600 passwd": BROKER_RECIPE,
    # docs/reports.md, in the station folder that scripts/run made
    "../build/tools/simulate/orvake-simulate --hours 2 --start \"2026-12-14 03:00:00\" "
    "--shower 150 night.wav truth.csv": Run("station", files=["station/night.wav"]),
    "../build/tools/replay/orvake-replay --start \"2026-12-14 03:00:00\" --hourly "
    "night-hourly.csv night.wav": Run("station", needs=["night.wav"],
                                      files=["station/night-hourly.csv"]),
    "../build/tools/report/orvake-report rmob --month 2026-12 --png night-hourly.csv":
        Run("station", needs=["night-hourly.csv"],
            files=["station/EXAMPLE_122026rmob.TXT", "station/EXAMPLE_122026.jpg",
                   "station/EXAMPLE_122026.png"]),
    "head -3 EXAMPLE_122026rmob.TXT": Run("station", needs=["EXAMPLE_122026rmob.TXT"]),
    "../build/tools/report/orvake-report plot --from 2026-12-14 --to 2026-12-14 night-hourly.csv":
        Run("station", needs=["night-hourly.csv"], files=["station/counts.png"]),
    # docs/station.md
    "orvake --headless --dir /var/lib/orvake": Serve("checkout", READY,
                                                     subst=VARLIB, needs=["var-lib-orvake"]),
    "orvake --headless --dir /var/lib/orvake --keep-charts 400":
        Serve("checkout", READY, subst=VARLIB,
              needs=["var-lib-orvake"]),
    "install -m 755 build/src/app/orvake /usr/local/bin/orvake": SYSTEM,
    "useradd --system --groups audio --home-dir /var/lib/orvake --create-home orvake": SYSTEM,
    "cp Create.txt Header.txt /var/lib/orvake/ && chown orvake: /var/lib/orvake/*": SYSTEM,
    "cp scripts/orvake-station.service /etc/systemd/system/": SYSTEM,
    "systemctl daemon-reload && systemctl enable --now orvake-station":
        Skip("needs systemd as the machine's init and root"),
    "scripts/setup aarch64 # cross compiler, qemu, the arm64 libraries":
        Skip("installs the cross toolchain as root: scripts/test's aarch64 stage"),
    "cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release "
    "-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DORVAKE_BUILD_BENCH=OFF": CROSS,
    "cmake --build build-aarch64 --target package # build-aarch64/orvake_1.0.0_arm64.deb": CROSS,
    "sudo apt-get install ./orvake_1.0.0_arm64.deb": Skip("installs the arm64 package on a Raspberry Pi"),
    "sudo systemctl enable --now orvake-station": Skip("needs systemd as the machine's init and root"),
    "sudo modprobe snd-aloop # add snd-aloop to /etc/modules to keep it":
        Skip("loads a kernel module as root"),
    "rtl_fm -f 143.049M -M usb -s 48000 -r 8192 - | aplay -D plughw:Loopback,0,0 -r 8192 -f S16_LE -c 1 &":
        NO_SDR,
    "orvake --headless --dir /var/lib/orvake --input alsa:plughw:Loopback,1,0":
        Skip("needs ALSA's loopback card (the snd-aloop kernel module)"),
    # docs/web.md
    "orvake --http :8080 # only this machine: http://127.0.0.1:8080/":
        Serve("station", "web page at http://127.0.0.1:{port}/", subst=PORT),
    "orvake --http 0.0.0.0:8080 # every network the machine is on":
        Serve("station", "web page at http://0.0.0.0:{port}/", subst=PORT),
    "orvake --http 192.168.1.20:8080": Skip("names an address this machine does not have"),
    # orvake --help
    "orvake --dir ~/station": Serve("checkout", READY,
                                    needs=["home-station"]),
    "orvake --headless --dir /var/lib/orvake --input alsa:plughw:1,0 --http :8080":
        Skip("needs a sound card as ALSA card 1"),
    # orvake-replay --help
    "orvake-replay --dir station --start \"2026-12-14 21:00:00\" --echo-log echoes.csv night.flac":
        Run("checkout", needs=["night.flac"], files=["echoes.csv"]),
    "arecord -f S16_LE -r 48000 -t wav | orvake-replay --hourly hourly.csv -":
        Skip("needs a sound card to record from"),
    "sox night.flac -t wav - | orvake-replay --hourly hourly.csv -":
        Run("station", needs=["station-night.flac"], files=["station/hourly.csv"]),
    # orvake-report --help
    "orvake-report rmob --dir station --month 2026-12 --png":
        Run("checkout", needs=["december"], files=["station/EXAMPLE_122026.png"]),
    # A station that has recorded this month (the examples above ran it) sends this month.
    "orvake-report rmob --dir station --upload":
        Run("checkout", needs=["december", "ftp"],
            files=["{tmp}/ftp/rmob/EXAMPLE_{mmyyyy}rmob.TXT", "{tmp}/ftp/rmob/EXAMPLE_{mmyyyy}.jpg"]),
    "orvake-report plot --dir station --from 2026-12-01 --to 2026-12-31":
        Run("checkout", needs=["december"], files=["station/counts.png"]),
    # orvake-simulate --help
    "orvake-simulate --hours 12 --start \"2026-12-13 18:00:00\" night.wav truth.csv":
        Run("checkout", files=["night.wav", "truth.csv"]),
    "orvake-simulate --seed 7 --noise 0 --shower 120 hour.wav hour.csv":
        Run("checkout", files=["hour.wav", "hour.csv"]),
    "orvake-simulate --shower 150 --shower-peak \"2026-12-14 07:00\" a.wav a.csv":
        Run("checkout", files=["a.wav", "a.csv"]),
    "orvake-simulate --carrier-hz 1000 --shower-width 6 b.wav b.csv":
        Run("checkout", files=["b.wav", "b.csv"]),
    "orvake-simulate --hours 0.25 --iq cu8:48000 --tuning-error 150 --drift 60 sky.iq sky.csv":
        Run("checkout", files=["sky.iq", "sky.csv"]),
    # orvake-network --help
    "orvake-network watch --broker mqtts://hub:8883 --user w --password-file w.pw":
        Serve("checkout", "connected to broker", needs=["broker"],
              subst={"mqtts://hub:8883": "mqtts://127.0.0.1:{broker_port}",
                     "--user w ": "--user watcher ", "w.pw": "{tmp}/broker/pass-watcher"}),
    "orvake-network match --window 3 A=a/echoes-2026-12.csv B=b/echoes-2026-12.csv":
        Run("checkout", needs=["echo-logs"]),
}

# ---------------------------------------------------------------- fixtures


class Station:
    """The temporary checkout, its station and the servers some examples need."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.checkout = os.path.join(tmp, "checkout")
        self.station = os.path.join(self.checkout, "station")
        self.made = set()
        self.stoppers = []
        os.makedirs(os.path.join(tmp, "bin"))
        os.makedirs(os.path.join(tmp, "home"))
        os.makedirs(self.checkout)
        for name in ("scripts", "docs", "packaging", "cmake", "tests"):
            os.symlink(os.path.join(source_dir, name), os.path.join(self.checkout, name))
        os.symlink(build_dir, os.path.join(self.checkout, "build"))
        for name, exe in PROGRAMS.items():
            os.symlink(os.path.join(build_dir, exe), os.path.join(tmp, "bin", name))
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update(PATH=os.path.join(tmp, "bin") + ":" + os.environ["PATH"],
                        HOME=os.path.join(tmp, "home"), QT_QPA_PLATFORM="offscreen")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.make_station(self.station)
        self.values = {"tmp": tmp, "port": str(self.port),
                       "mmyyyy": time.strftime("%m%Y", time.gmtime())}
        # The default sound input: a sound server of the test's own.
        out = self.sh(f"{source_dir}/tests/support/pulse-server.sh start {tmp}/pulse",
                      env=dict(self.env, ORVAKE_PULSE_OWNER=str(os.getpid())))
        for name, value in re.findall(r"export (\w+)='?([^';\n]*)'?", out):
            self.env[name] = value
        self.stoppers.append(f"{source_dir}/tests/support/pulse-server.sh stop {tmp}/pulse")

    def sh(self, command, cwd=None, env=None):
        done = subprocess.run(["bash", "-c", command], cwd=cwd or self.checkout,
                              env=env or self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"fixture `{command}` failed ({done.returncode}):\n"
                               f"{done.stdout}{done.stderr}")
        return done.stdout

    def make_station(self, folder):
        """A station folder with the settings, header and description that
        scripts/run writes the first time."""
        script = open(os.path.join(source_dir, "scripts", "run"), encoding="utf-8").read()
        setup = script.split("if [ ! -d station ]; then", 1)[1].split(
            "# Without a sound input", 1)[0]
        self.sh("set -e\nif true; then" + setup, cwd=os.path.dirname(folder))
        if os.path.basename(folder) != "station":
            os.rename(os.path.join(os.path.dirname(folder), "station"), folder)

    def need(self, what):
        if what in self.made:
            return
        self.made.add(what)
        t, c = self.tmp, self.checkout
        if what == "night.flac":
            self.sh("orvake-simulate --hours 0.2 --start '2026-12-14 21:00:00' "
                    f"{t}/short.wav {t}/short.csv && sox {t}/short.wav night.flac")
        elif what == "station-night.flac":
            self.need("night.flac")
            shutil.copy(os.path.join(c, "night.flac"), self.station)
        elif what in ("night.wav", "night-hourly.csv", "EXAMPLE_122026rmob.TXT"):
            pass  # made by the examples before it in the same session
        elif what == "demo":
            # scripts/run's fallback without any sound input makes demo/.
            open(os.path.join(t, "empty-asound.conf"), "w").close()
            env = dict(self.env, PULSE_SERVER=f"unix:{t}/no-such-socket",
                       ALSA_CONFIG_PATH=f"{t}/empty-asound.conf",
                       ORVAKE_HTTP=f"127.0.0.1:{free_port()}")
            # Stopped once the page says it has recorded some sound, so that
            # the hour's row it writes at shut-down holds some.
            page = env["ORVAKE_HTTP"]
            under_way, status, output = run_until(
                ["scripts/start-station", f"{c}/build/src/app/orvake", f"{c}/station", f"{c}/demo"],
                c, env, lambda: recorded_seconds(page) >= 2, self.tmp)
            if not under_way or status != 0:
                raise RuntimeError(f"the simulated sky did not run ({status}):\n{output}")
        elif what == "var-lib-orvake":
            self.make_station(os.path.join(t, "var-lib-orvake"))
        elif what == "home-station":
            self.make_station(os.path.join(t, "home", "station"))
        elif what == "december":
            # A station that recorded in December 2026: its hourly log.
            rows = ["hour_start_local,hour_start_utc,echoes,seconds_recorded"]
            for day in range(10, 17):
                for hour in range(24):
                    stamp = f"2026-12-{day:02d} {hour:02d}:00:00"
                    rows.append(f"{stamp},{stamp},{(day * 7 + hour * 3) % 40},3600")
            with open(os.path.join(self.station, "hourly-2026-12.csv"), "w") as f:
                f.write("\n".join(rows) + "\n")
        elif what == "ftp":
            os.makedirs(os.path.join(t, "ftp", "rmob"))
            port_file = os.path.join(t, "ftp-port")
            server = subprocess.Popen(
                [f"{source_dir}/tests/support/ftp-server.py", f"{t}/ftp", "rmob",
                 "secret", port_file, f"{t}/ftp.log", f"{t}/ftp-control"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.stoppers.append(server)
            for _ in range(200):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            port = open(port_file).read().strip()
            with open(os.path.join(self.station, "Observer.ini"), "a") as f:
                f.write(f"\n[upload]\nurl=ftp://127.0.0.1:{port}/rmob/\nuser=rmob\n"
                        "password_file=rmob-password\n")
            pw = os.path.join(self.station, "rmob-password")
            with open(pw, "w") as f:
                f.write("secret\n")
            os.chmod(pw, 0o600)
        elif what == "broker":
            broker = os.path.join(t, "broker")
            self.sh(f"{source_dir}/tests/support/mqtt-broker.sh setup {broker} {source_dir} && "
                    f"{source_dir}/tests/support/mqtt-broker.sh start {broker}")
            self.stoppers.append(f"{source_dir}/tests/support/mqtt-broker.sh stop {broker}")
            self.values["broker_port"] = open(os.path.join(broker, "port")).read().strip()
            # The watcher checks the broker against the system's authorities:
            # here the test's own.
            self.env["SSL_CERT_FILE"] = os.path.join(broker, "ca.crt")
        elif what == "echo-logs":
            head = "start,duration_s,peak_db,peak_hz,start_utc\n"
            for station, second in (("a", 5), ("b", 6)):
                os.makedirs(os.path.join(c, station))
                with open(os.path.join(c, station, "echoes-2026-12.csv"), "w") as f:
                    f.write(head + f"2026-12-16 12:00:0{second},1,25.0,1000,"
                                   f"2026-12-16 12:00:0{second}\n")
        else:
            raise RuntimeError(f"no fixture {what}")

    def stop(self):
        for s in reversed(self.stoppers):
            if isinstance(s, str):
                subprocess.run(["bash", "-c", s], env=self.env, capture_output=True)
            else:
                s.terminate()
                s.wait()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def recorded_seconds(address):
    """The seconds the station at `address` says it recorded this hour, 0
    while it does not answer."""
    try:
        with urllib.request.urlopen(f"http://{address}/status.json", timeout=2) as answer:
            return json.load(answer).get("hour_recorded_s") or 0
    except (OSError, ValueError):
        return 0


def shown(until, out_path, notify):
    if callable(until):
        return until()
    if until == READY:
        try:
            return b"READY=1" in notify.recv(4096)
        except BlockingIOError:
            return False
    return until in open(out_path, encoding="utf-8", errors="replace").read()


def run_until(argv, cwd, env, until, tmp, seconds=60):
    """Starts argv, stops it with SIGTERM once `until` shows (READY, a text
    on its output, or a function that says so), and gives whether it did,
    the status and the output."""
    out_path = os.path.join(tmp, "serve.out")
    notify_path = os.path.join(tmp, "notify")
    if os.path.exists(notify_path):
        os.unlink(notify_path)
    notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify.bind(notify_path)
    notify.setblocking(False)
    env = dict(env, NOTIFY_SOCKET=notify_path)
    with open(out_path, "w") as out:
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + seconds
    under_way = False
    while time.monotonic() < deadline and p.poll() is None:
        if shown(until, out_path, notify):
            under_way = True
            break
        time.sleep(0.1)
    under_way = under_way and p.poll() is None
    if p.poll() is None:
        os.killpg(p.pid, signal.SIGTERM)
    try:
        status = p.wait(timeout=30)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        status = p.wait()
    notify.close()
    output = open(out_path, encoding="utf-8", errors="replace").read()
    return under_way, status, output

# ---------------------------------------------------------------- the run


def main():
    where = all_examples()
    failures = []
    for text in sorted(where):
        if text not in EXAMPLES:
            failures.append(f"no row for the example `{text}` ({', '.join(sorted(where[text]))})")
    for text in EXAMPLES:
        if text not in where:
            failures.append(f"the row `{text}` names an example found nowhere")
    tmp = tempfile.mkdtemp(prefix="docs-examples-")
    station = Station(tmp)
    ran = skipped = 0
    try:
        for text in where:
            row = EXAMPLES.get(text)
            if row is None:
                continue
            origin = ", ".join(sorted(where[text]))
            if isinstance(row, Skip):
                print(f"skip `{text}`: {row.reason}")
                skipped += 1
                continue
            for n in row.needs:
                station.need(n)
            station.values["port"] = str(free_port())
            command = text
            for old, new in row.subst.items():
                command = command.replace(old, new.format(**station.values))
            cwd = {"checkout": station.checkout, "station": station.station,
                   "demo": os.path.join(station.checkout, "demo")}[row.where]
            if isinstance(row, Run):
                done = subprocess.run(["bash", "-c", command], cwd=cwd, env=station.env,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True)
                problem = None
                if done.returncode != 0:
                    problem = f"exit status {done.returncode}"
                for f in row.files:
                    if not os.path.exists(os.path.join(station.checkout, f.format(**station.values))):
                        problem = problem or f"no {f.format(**station.values)}"
                output = done.stdout + done.stderr
            else:
                until = row.until.format(**station.values)
                under_way, status, output = run_until(["bash", "-c", "exec " + command], cwd,
                                                      station.env, until, tmp)
                problem = None
                if not under_way:
                    problem = f"never showed `{until}`"
                elif status != 0:
                    problem = f"exit status {status} after SIGTERM"
            if problem:
                failures.append(f"`{text}` ({origin}): {problem}\n  ran `{command}` in "
                                f"{os.path.relpath(cwd, tmp)}:\n  " +
                                "\n  ".join(output.strip().split("\n")[-15:]))
            else:
                print(f"ok `{text}`")
                ran += 1
    finally:
        station.stop()
        if not failures:
            shutil.rmtree(tmp, ignore_errors=True)
    print(f"{ran} examples ran as written, {skipped} skipped with their reasons")
    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
