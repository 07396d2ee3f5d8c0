#!/usr/bin/env python3
"""Crash campaign: the console killed at random moments while it uploads stored call records.

Each round starts the emulated exchange with stored records (sent back to back) and live
traffic, starts the headless console on a fresh installation folder, kills it (SIGKILL) at a
random moment -- in some rounds right after the exchange received the release -- and starts
it again, a few times; then lets the last console finish its upload, stops everything and
checks the database:

- every stored record the exchange sent is stored exactly once as a bill (a record is known
  by extension, line, time and length; a record sent twice in one upload is expected twice);
- PRAGMA integrity_check says ok;
- the hotel host (a TCP client that connects late, and again whenever its connection is
  closed by a killed console) got the bill line of every valid outgoing record: a line
  missing is lost (a failure); a line that came more than once is counted as doubled posting
  (a kill between the host's acceptance of a line and its removal from the outbox sends
  that line twice: at most one per kill, since the line accepted last is removed before the
  next one goes; its removal is written with the next call record or within 200 ms, so a
  kill right after a live call's line or after a backlog sends that last line again).

It prints one line per round and at the end: runs, lost, doubled, lost postings, doubled
postings (and exits 1 when a record or a posting was lost, a record doubled, more lines
doubled in a round than it had kills, or the database is damaged).

    tests/campaign/crash_campaign.py --rounds 100 [--build build] [--link udp|tcp] [--seed N]

Not run by ./run.sh test (it takes minutes).
"""
import argparse
import os
import random
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time


class Proc:
    """A child process whose output lines are collected by a thread."""

    def __init__(self, args):
        self.p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  encoding="utf-8", errors="replace", start_new_session=True)
        self.lines = []
        self.lock = threading.Lock()
        self.t = threading.Thread(target=self._read, daemon=True)
        self.t.start()

    def _read(self):
        for line in self.p.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, pred, timeout, start=0):
        end = time.time() + timeout
        while time.time() < end:
            lines = self.snapshot()
            for i in range(start, len(lines)):
                if pred(lines[i]):
                    return i
            if self.p.poll() is not None and len(self.snapshot()) == len(lines):
                return -1
            time.sleep(0.01)
        return -1

    def kill(self, sig=signal.SIGKILL, timeout=30):
        if self.p.poll() is None:
            self.p.send_signal(sig)
        try:
            self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.t.join(5)


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def bcd(b):
    return (b >> 4) * 10 + (b & 0x0F)


def record_key(frame):
    """The bill columns a stored-record frame becomes: ext, co, month-day hh:mm, length, number."""
    b = frame
    # The number is left out: the console may drop a leading access digit.
    return (b[2], b[3], "%02d-%02d %02d:%02d:00" % (bcd(b[6]), bcd(b[7]), bcd(b[8]), bcd(b[9])),
            "%02d:00" % b[5], 1 if b[4] else 0)


def expected_records(sim_lines):
    """Each record key with the most times it was sent in one upload."""
    best, current = {}, {}
    for line in sim_lines:
        if "RX FE 66 FB" in line:
            for k, n in current.items():
                best[k] = max(best.get(k, 0), n)
            current = {}
            continue
        m = re.search(r"\bTX (FA 62 [0-9A-F ]+FB)$", line)
        if m:
            frame = bytes(int(x, 16) for x in m.group(1).split())
            k = record_key(frame)
            current[k] = current.get(k, 0) + 1
    for k, n in current.items():
        best[k] = max(best.get(k, 0), n)
    return best


def check(db_path, expected):
    con = sqlite3.connect(db_path)
    ok = con.execute("PRAGMA integrity_check").fetchone()[0]
    rows = {}
    for ext, co, calltime, calllen, account in con.execute(
            "select ext, co, substr(calltime, 6), calllen, account from t_callbill where valid=1"):
        k = (ext, co, calltime, calllen, 1 if account else 0)
        rows[k] = rows.get(k, 0) + 1
    unsettled = con.execute("select count(*) from t_callbill where valid<>1").fetchone()[0]
    con.close()
    lost = sum(max(0, n - rows.get(k, 0)) for k, n in expected.items())
    doubled = sum(max(0, rows.get(k, 0) - n) for k, n in expected.items())
    return ok, lost, doubled, unsettled


class HostClient:
    """The hotel's host: connects to the console's host port (again whenever the connection
    ends) and collects the bill lines it receives."""

    def __init__(self, port, delay):
        self.port, self.delay = port, delay
        self.lines, self.buf = [], b""
        self.stop = False
        self.t = threading.Thread(target=self._run, daemon=True)
        self.t.start()

    def _run(self):
        time.sleep(self.delay)
        while not self.stop:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=0.5)
            except OSError:
                time.sleep(0.1)
                continue
            s.settimeout(0.2)
            self.buf = b""  # a line cut by a lost connection is not a line
            while not self.stop:
                try:
                    data = s.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                self.buf += data
                while b"\r\n" in self.buf:
                    line, self.buf = self.buf.split(b"\r\n", 1)
                    self.lines.append(line.decode("gbk", "replace"))
            s.close()

    def close(self):
        self.stop = True
        self.t.join(5)


def prepare_host(con_bin, home, host_port):
    """A new installation whose outgoing bill lines go to a host over TCP."""
    subprocess.run([con_bin, "--home", home, "--summary"], stdout=subprocess.DEVNULL, check=True)
    con = sqlite3.connect(os.path.join(home, "Data/SYSTEM.db"))
    con.execute("update t_setting set str1='1', str5=? where itemname='INTERFACE'", (str(host_port),))
    con.execute("update t_setting set str1='BILL [EXT]|[CO]|[DATETIME]|[TEL][CRLF]' where itemname='BILLFORMAT'")
    con.execute("update t_setting set str1='1', str2='0' where itemname='BILLCHECK'")
    con.commit()
    con.close()


def check_postings(db_path, lines):
    """Lost and doubled bill lines against the valid outgoing records."""
    con = sqlite3.connect(db_path)
    bills = {}
    for extno, co, calltime, telno in con.execute(
            "select extno, co, calltime, telno from t_callbill where valid=1 and calltype=0"):
        k = "BILL %s|%s|%s|%s" % (extno, co, calltime, telno)
        bills[k] = bills.get(k, 0) + 1
    con.close()
    got = {}
    for l in lines:
        got[l] = got.get(l, 0) + 1
    lost = sum(max(0, n - got.get(k, 0)) for k, n in bills.items())
    doubled = sum(max(0, n - bills.get(k, 0)) for k, n in got.items())
    return lost, doubled


def run_round(args, rnd, rng):
    home = tempfile.mkdtemp(prefix="halvern-campaign-")
    sim_bin = os.path.join(args.build, "tools/pbxsim/halvern-pbxsim")
    con_bin = os.path.join(args.build, "src/app/halvern-console")
    host_port = free_port(socket.SOCK_STREAM)
    prepare_host(con_bin, home, host_port)
    host = HostClient(host_port, rng.uniform(0, 3))
    stored = rng.randint(20, args.max_stored)
    if args.link == "udp":
        pbx_port, local_port = free_port(socket.SOCK_DGRAM), free_port(socket.SOCK_DGRAM)
        sim_link = ["--udp", str(pbx_port)]
        con_link = ["--link", "udp", "--address", "127.0.0.1", "--port", str(local_port),
                    "--exchange-port", str(pbx_port)]
        working = "设备:UDP网络模式工作中"
    else:
        pbx_port = free_port(socket.SOCK_STREAM)
        sim_link = ["--tcp", str(pbx_port)]
        con_link = ["--link", "tcp", "--address", "127.0.0.1", "--exchange-port", str(pbx_port)]
        working = "设备:TCP网络模式工作中"
    sim = Proc([sim_bin] + sim_link + ["--stored", str(stored), "--gap", "0", "--calls-per-minute",
                                       str(args.calls_per_minute), "--seed", str(rng.randint(1, 1 << 30)),
                                       "--clock-report", "0", "--trace"])
    if sim.wait_for(lambda l: "halvern-pbxsim" in l, 10) < 0:
        sim.kill()
        raise RuntimeError("the simulator did not start")
    con_args = [con_bin, "--headless", "--home", home] + con_link + ["--upload", "1"]
    kills = 0
    for _ in range(rng.randint(1, args.max_kills)):
        console = Proc(con_args)
        if rng.random() < 0.4:
            # Right around the release: as soon as the exchange has it.
            mark = len(sim.snapshot())
            sim.wait_for(lambda l: "RX FE 67 FB" in l, 20, start=mark)
            time.sleep(rng.random() * 0.02)
        else:
            time.sleep(rng.uniform(0.05, args.max_kill_delay))
        console.kill()
        kills += 1
    console = Proc(con_args)
    done = console.wait_for(lambda l: working in l, 30) >= 0 and \
        console.wait_for(lambda l: l.endswith("TIPS: "), 120) >= 0
    # Let uploads of records the exchange stored meanwhile finish: no request for 3 s.
    quiet_since, seen = time.time(), len(sim.snapshot())
    while time.time() - quiet_since < 3:
        lines = sim.snapshot()
        if any("RX FE 66 FB" in l or "RX FE 67 FB" in l for l in lines[seen:]):
            quiet_since = time.time()
        seen = len(lines)
        time.sleep(0.1)
    # The host has what was posted once nothing more has come for 2 s.
    count, since = len(host.lines), time.time()
    while time.time() - since < 2:
        time.sleep(0.1)
        if len(host.lines) != count:
            count, since = len(host.lines), time.time()
    console.kill(signal.SIGTERM)
    sim.kill(signal.SIGTERM)
    host.close()
    expected = expected_records(sim.snapshot())
    db_path = os.path.join(home, "Data/SYSTEM.db")
    ok, lost, doubled, unsettled = check(db_path, expected)
    plost, pdoubled = check_postings(db_path, host.lines)
    print("round %d: %d stored, %d kills, %d records sent, lost %d, doubled %d, unsettled %d, integrity %s, "
          "%d lines posted, lost %d, doubled %d%s"
          % (rnd, stored, kills, sum(expected.values()), lost, doubled, unsettled, ok, len(host.lines), plost,
             pdoubled, "" if done else ", the last console did not finish its upload"), flush=True)
    # Each kill may double at most the one line between its acceptance and its removal.
    too_many = pdoubled > kills
    if too_many:
        print("  more doubled lines than kills", flush=True)
    if lost or doubled or plost or too_many or ok != "ok" or not done:
        print("  kept for inspection: " + home, flush=True)
    else:
        subprocess.run(["rm", "-rf", home])
    return lost, doubled, plost, pdoubled, ok == "ok" and done and not too_many


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build"))
    ap.add_argument("--link", choices=["udp", "tcp"], default="udp")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--max-stored", type=int, default=400)
    ap.add_argument("--max-kills", type=int, default=3)
    ap.add_argument("--max-kill-delay", type=float, default=2.0, help="seconds")
    ap.add_argument("--calls-per-minute", type=float, default=30)
    args = ap.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print("seed %d" % seed, file=sys.stderr)
    rng = random.Random(seed)
    total_lost = total_doubled = post_lost = post_doubled = bad = 0
    for rnd in range(1, args.rounds + 1):
        lost, doubled, plost, pdoubled, fine = run_round(args, rnd, rng)
        total_lost += lost
        total_doubled += doubled
        post_lost += plost
        post_doubled += pdoubled
        bad += 0 if fine else 1
    print("runs %d, lost %d, doubled %d, lost postings %d, doubled postings %d, failed rounds %d"
          % (args.rounds, total_lost, total_doubled, post_lost, post_doubled, bad))
    return 1 if total_lost or total_doubled or post_lost or bad else 0


if __name__ == "__main__":
    sys.exit(main())
