#!/usr/bin/env python3
"""End-to-end runs of the Windows server under wine, driven from Linux.

korvanthelix-headless.exe runs under wine in a fresh application folder with
the fake SimConnect.dll in SDK2020\\ (or beside the fake iFly plug-in process);
a tablet on the Linux side connects over 127.0.0.1, identifies, checks the
screen and lights it receives, presses keys and reads what the fakes recorded.

  wine_e2e.py --build BUILD_WIN_DIR [--family 737|IFLY737MAX]...

The wine environment (WINEPREFIX and friends) comes from the caller.
Standard library only.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(pred, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wine_path(path):
    """The path as the wine process sees it (Z: is the Unix root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\r\n") for line in f]
    except FileNotFoundError:
        return []


class Tablet:
    """A minimal WebSocket client (RFC 6455 text frames) for the tablet protocol."""

    def __init__(self, port, timeout=60):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, key)
            ).encode()
        )
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            check(chunk, "WebSocket handshake answer")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        check(b" 101 " in status, "WebSocket upgrade, got %r" % status)
        self.buf = head.split(b"\r\n\r\n", 1)[1]
        self.received = []

    def send(self, obj):
        data = json.dumps(obj).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        else:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            check(chunk, "the server kept the connection")
            self.buf += chunk

    def recv(self):
        """One whole message (continuation frames joined); None for control frames."""
        opcode, fin, payload = self._frame()
        while not fin:
            _, fin, more = self._frame()
            payload += more
        if opcode == 0x1:
            msg = json.loads(payload.decode())
            self.received.append(msg)
            return msg
        check(opcode != 0x8, "the server closed the connection")
        return None

    def _frame(self):
        self._need(2)
        fin = bool(self.buf[0] & 0x80)
        opcode = self.buf[0] & 0x0F
        length = self.buf[1] & 0x7F
        pos = 2
        if length == 126:
            self._need(4)
            length = struct.unpack(">H", self.buf[2:4])[0]
            pos = 4
        elif length == 127:
            self._need(10)
            length = struct.unpack(">Q", self.buf[2:10])[0]
            pos = 10
        self._need(pos + length)
        payload, self.buf = self.buf[pos : pos + length], self.buf[pos + length :]
        return opcode, fin, payload

    def wait(self, pred, timeout, what):
        """Receives until a message satisfies pred; returns it."""
        for msg in reversed(self.received):
            if pred(msg):
                return msg
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.sock.settimeout(max(0.1, end - time.monotonic()))
            try:
                msg = self.recv()
            except socket.timeout:
                break
            if msg is not None and pred(msg):
                return msg
        raise Failure("timed out waiting for " + what)

    def close(self):
        self.sock.close()


def screen_rows(msg):
    return ["".join(cell["s"] for cell in row) for row in msg["screen"]]


def is_screen(text_in_row=None, row=None, aircraft=None):
    def pred(msg):
        if msg.get("type") != "screen_update" or msg.get("side") != "capt" or len(msg.get("screen", [])) != 14:
            return False
        if aircraft and msg.get("aircraft") != aircraft:
            return False
        rows = screen_rows(msg)
        if text_in_row is None:
            return any(r.strip() for r in rows)
        return text_in_row in (rows[row] if row is not None else "\n".join(rows))

    return pred


def is_led(name, on):
    return lambda m: m.get("type") == "led_update" and m.get("name") == name and m.get("led_on") is on


class WineProcess:
    def __init__(self, args, cwd, log_path):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(
            ["wine"] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT
        )

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        self.log.close()

    def alive(self):
        return self.proc.poll() is None


class Run:
    """One application folder with the server in it."""

    def __init__(self, build, workdir, name):
        self.build = build
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir)
        self.port = free_port()
        shutil.copy(os.path.join(build, "src", "headless", "korvanthelix-headless.exe"), self.dir)
        with open(os.path.join(self.dir, "settings.ini"), "w") as f:
            f.write("[Server]\nport = %d\nauto_exit_on_msfs_close = false\n\n[MSFS]\nversion = MSFS2020\n" % self.port)
        self.server = None
        self.others = []

    def start_server(self):
        self.server = WineProcess(
            [os.path.join(self.dir, "korvanthelix-headless.exe")], self.dir, os.path.join(self.dir, "server-output.txt")
        )

        def listening():
            check(self.server.alive(), "the server is running")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False

        wait_for(listening, 90, "the server to listen on 127.0.0.1:%d" % self.port)

    def log_lines(self):
        return read_lines(os.path.join(self.dir, "Korvanthelix_log.txt"))

    def wait_log(self, fragment, timeout=30):
        return wait_for(
            lambda: any(fragment in line for line in self.log_lines()), timeout, "log line %r" % fragment
        )

    def stop(self):
        for p in self.others:
            p.kill()
        if self.server:
            self.server.kill()

    def dump(self):
        for name in ("Korvanthelix_log.txt", "server-output.txt"):
            lines = read_lines(os.path.join(self.dir, name))
            print("---- %s (last 60 lines)" % name)
            for line in lines[-60:]:
                print("   ", line)


def run_pmdg(build, workdir):
    run = Run(build, workdir, "pmdg737")
    sdk = os.path.join(run.dir, "SDK2020")
    os.makedirs(sdk)
    shutil.copy(os.path.join(build, "tools", "fake-simconnect-dll", "SimConnect.dll"), sdk)
    events_file = os.path.join(sdk, "fake_simconnect_events.txt")
    control_file = os.path.join(sdk, "fake_simconnect_control.txt")
    try:
        run.start_server()
        run.wait_log("MSFS Connected!", 60)
        check(any("Loading SimConnect DLL (MSFS2020): " in l and "SDK2020" in l for l in run.log_lines()),
              "the DLL was loaded from SDK2020")

        tablet = Tablet(run.port)
        tablet.send({"type": "identify", "aircraft": "737", "version": "0.4.1"})
        screen = tablet.wait(is_screen(aircraft="737"), 30, "a non-blank captain screen for the 737")
        print("  737 screen:", screen_rows(screen)[0].strip(), "|", screen_rows(screen)[1].strip())
        for name in ("EXEC", "MSG", "OFST", "CALL", "FAIL"):
            tablet.wait(lambda m, n=name: m.get("type") == "led_update" and m.get("name") == n, 10, "light " + name)

        # A light the test switches on in the aircraft reaches the tablet.
        with open(control_file, "a") as f:
            f.write("light capt MSG 1\n")
        tablet.wait(is_led("MSG", True), 20, "MSG on")

        # A key: press and release arrive in the DLL with the click data, and the
        # aircraft's scratchpad shows the letter.
        wait_for(lambda: any(l == "click capt MENU" for l in read_lines(events_file)), 20, "the MENU press after identify")
        tablet.send({"type": "key_press", "key": "W"})
        wait_for(lambda: "click capt W" in read_lines(events_file), 20, "the W click in the DLL")
        lines = read_lines(events_file)
        events = [l for l in lines[: lines.index("click capt W")] if l.startswith("event ")]
        press, release = events[-2], events[-1]
        sim_name = press.split(" sim=")[1].split(" ")[0]
        check(sim_name.startswith("#") and (" sim=%s " % sim_name) in release, "press and release of one event: %s / %s" % (press, release))
        check(" data=536870912 " in press and " data=1073741824 " in release, "click data: %s / %s" % (press, release))
        check(" object=0 group=1 flags=16" in press, "transmit arguments: " + press)
        print("  737 key W:", press, "|", release)
        tablet.wait(is_screen("W", 13), 20, "W in the scratchpad")
        tablet.close()
        print("PASS: PMDG 737 end to end under wine")
    except Exception:
        run.dump()
        print("---- fake SimConnect.dll records")
        for line in read_lines(events_file)[-30:]:
            print("   ", line)
        raise
    finally:
        run.stop()


def run_ifly(build, workdir):
    run = Run(build, workdir, "ifly")
    plugin_dir = os.path.join(run.dir, "plugin")
    os.makedirs(plugin_dir)
    plugin_exe = os.path.join(build, "tools", "fake-ifly-win", "fake-ifly-plugin.exe")
    keys_file = os.path.join(plugin_dir, "keys.txt")
    control_file = os.path.join(plugin_dir, "control.txt")

    def start_plugin(*args):
        if os.path.exists(os.path.join(plugin_dir, "ready.txt")):
            os.remove(os.path.join(plugin_dir, "ready.txt"))
        p = WineProcess([plugin_exe, wine_path(plugin_dir)] + list(args), plugin_dir,
                        os.path.join(plugin_dir, "plugin-output-%d.txt" % len(run.others)))
        run.others.append(p)
        wait_for(lambda: os.path.exists(os.path.join(plugin_dir, "ready.txt")), 60, "the fake plug-in to start")
        return p

    def key_lines():
        return [l for l in read_lines(keys_file) if l.startswith("key ")]

    try:
        plugin = start_plugin()
        run.start_server()
        tablet = Tablet(run.port)
        tablet.send({"type": "identify", "aircraft": "IFLY737MAX", "version": "0.4.1"})
        screen = tablet.wait(is_screen("IDENT", 0, aircraft="IFLY737MAX"), 30, "the iFly IDENT page")
        print("  iFly screen:", screen_rows(screen)[0].strip(), "|", screen_rows(screen)[2].strip())
        tablet.wait(is_led("EXEC", True), 20, "EXEC on")

        with open(control_file, "a") as f:
            f.write("light MSG 2\n")
        tablet.wait(is_led("MSG", True), 20, "MSG on")

        # Keys reach the plug-in's window as WM_COPYDATA with the iFly commands.
        for key in ("K", "V", "CLR"):
            tablet.send({"type": "key_press", "key": key})
        wait_for(lambda: len(key_lines()) >= 4, 20, "four WM_COPYDATA messages")
        got = key_lines()
        common = 'key window="iFly Plugin" registered=1 cbData=34 '
        expected = [
            common + "command=1177 v1=1 v2=0 v3=0 zero_padding=1",
            common + "command=1188 v1=1 v2=0 v3=0 zero_padding=1",
            common + "command=1196 v1=1 v2=0 v3=0 zero_padding=1",
            common + "command=1196 v1=1 v2=1 v3=0 zero_padding=1",
        ]
        check(got[:4] == expected, "the recorded messages: %r" % got)
        tablet.wait(is_screen("K", 13), 20, "K left in the scratchpad after CLR")

        # The plug-in disappears while the server reads: nothing breaks, keys fail
        # and are reported, and a restarted plug-in is served again.
        plugin.kill()
        tablet.send({"type": "key_press", "key": "EXEC"})
        run.wait_log("iFly key 'EXEC' dropped", 20)
        check(run.server.alive(), "the server survives the plug-in's end")
        start_plugin("--blank")
        with open(control_file, "a") as f:
            f.write("text 5 0 BACK AGAIN\n")
        tablet.wait(is_screen("BACK AGAIN", 5), 30, "the restarted plug-in's screen")
        tablet.send({"type": "key_press", "key": "EXEC"})
        wait_for(lambda: any("command=1166" in l for l in key_lines()), 20, "EXEC at the restarted plug-in")
        tablet.close()
        print("PASS: iFly 737 MAX end to end under wine")
    except Exception:
        run.dump()
        print("---- fake plug-in records")
        for line in read_lines(keys_file)[-30:]:
            print("   ", line)
        raise
    finally:
        run.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--family", action="append", choices=["737", "IFLY737MAX"])
    args = ap.parse_args()
    families = args.family or ["737", "IFLY737MAX"]
    workdir = tempfile.mkdtemp(prefix="kvx-wine-e2e-")
    failed = False
    try:
        for fam in families:
            try:
                (run_pmdg if fam == "737" else run_ifly)(os.path.abspath(args.build), workdir)
            except Exception as e:  # noqa: BLE001 - every failure is reported, the next run still goes
                print("FAIL (%s): %s: %s" % (fam, type(e).__name__, e))
                failed = True
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
