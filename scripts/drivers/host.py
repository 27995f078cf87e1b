#!/usr/bin/env python3
"""This machine's side of the driver checks (run by scripts/test-drivers.sh).

Boots the guest and talks to the check script inside it over the console (ttyS0). The
emulated ports (parallel, ttyS1, USB serial) connect to listeners here; for every job the
guest announces ("@@JOB CHANNEL NAME") a fresh connection to the simulated printer takes
what comes out of that port, and when the guest says the job is over ("@@END CHANNEL NAME")
the connection is closed and the printer's verdict goes back to the guest as one JSON line.
What each job sent is kept in WORK/NAME.bytes.

The console is printed when the guest fails, times out or a port sends outside a job.
"""

import argparse
import json
import os
import re
import selectors
import socket
import subprocess
import sys
import time

CHANNELS = ("par", "ser", "usb")
# A job is over on the wire once its port has been quiet this long after the guest's end.
QUIET_S = 0.4


def main():
    ap = argparse.ArgumentParser()
    for opt in ("qemu", "kernel", "initrd", "sim", "guest-script", "build", "work"):
        ap.add_argument("--" + opt, required=True)
    ap.add_argument("--timeout", type=float, default=270)
    # A folder the guest's own /tmp or /run would hide (a checkout under /tmp): shared with the
    # guest on its own and mounted there at the same path.
    ap.add_argument("--share", action="append", default=[])
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    for name in os.listdir(a.work):
        os.remove(os.path.join(a.work, name))

    report = os.path.join(a.work, "verdict.json")
    sim = subprocess.Popen([a.sim, "--listen", "127.0.0.1:0", "--report", report],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    first = sim.stdout.readline()
    m = re.search(r"listening on 127\.0\.0\.1:(\d+)", first)
    if not m:
        print("test-drivers: the simulated printer did not start: " + first, file=sys.stderr)
        return 1
    sim_port = int(m.group(1))

    listeners = {}
    for ch in CHANNELS:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        listeners[ch] = s
    port = {ch: listeners[ch].getsockname()[1] for ch in CHANNELS}

    firmware = os.path.join(a.work, "firmware.hex")
    subprocess.run([a.sim, "--make-sample", firmware], check=True, stdout=subprocess.DEVNULL)
    cmdline = ("console=ttyS0 loglevel=3 panic=-1 "
               f"tessaron.script={a.guest_script} tessaron.build={a.build} "
               f"tessaron.work={a.work}")
    shares = []
    for i, folder in enumerate(a.share):
        cmdline += f" tessaron.share{i}={folder}"
        shares += ["-virtfs", f"local,path={folder},mount_tag=share{i},security_model=none,"
                   "readonly=on,multidevs=remap"]
    qemu_cmd = [
        a.qemu, "-machine", "pc,accel=tcg", "-cpu", "max", "-smp", "1", "-m", "768",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", a.kernel, "-initrd", a.initrd, "-append", cmdline,
        "-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con",
        "-chardev", f"socket,id=ser,host=127.0.0.1,port={port['ser']}",
        "-serial", "chardev:ser",
        "-chardev", f"socket,id=par,host=127.0.0.1,port={port['par']}",
        "-parallel", "chardev:par",
        "-chardev", f"socket,id=usb,host=127.0.0.1,port={port['usb']}",
        "-device", "qemu-xhci", "-device", "usb-serial,chardev=usb",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
    ] + shares
    started = time.monotonic()
    qemu = subprocess.Popen(qemu_cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)

    console = []          # every console line, for the failure report
    problems = []
    conns = {}            # channel -> QEMU's connection
    job = {ch: None for ch in CHANNELS}   # channel -> (name, sim socket, bytes)
    last_data = {ch: 0.0 for ch in CHANNELS}
    stray = {ch: 0 for ch in CHANNELS}
    exit_code = None
    sel = selectors.DefaultSelector()
    sel.register(qemu.stdout, selectors.EVENT_READ, "console")
    for ch in CHANNELS:
        sel.register(listeners[ch], selectors.EVENT_READ, ("listen", ch))
    pending = b""

    def send_guest(line):
        qemu.stdin.write(line.encode() + b"\n")
        qemu.stdin.flush()

    def take(ch, data):
        last_data[ch] = time.monotonic()
        if job[ch] is None:
            stray[ch] += len(data)
            return
        _, sock, got = job[ch]
        got.extend(data)
        sock.sendall(data)

    def pump(timeout):
        nonlocal pending
        for key, _ in sel.select(timeout):
            tag = key.data
            if tag == "console":
                chunk = os.read(qemu.stdout.fileno(), 65536)
                if not chunk:
                    return False
                pending += chunk
                while b"\n" in pending:
                    raw, pending = pending.split(b"\n", 1)
                    on_line(raw.decode("utf-8", "replace").rstrip("\r"))
            elif tag[0] == "listen":
                conn, _ = key.fileobj.accept()
                conns[tag[1]] = conn
                sel.register(conn, selectors.EVENT_READ, ("data", tag[1]))
            else:
                data = key.fileobj.recv(65536)
                if not data:
                    sel.unregister(key.fileobj)
                else:
                    take(tag[1], data)
        return True

    def end_job(ch, name):
        # Everything the port sent before the guest's end belongs to the job.
        while time.monotonic() - last_data[ch] < QUIET_S:
            pump(0.1)
        jname, sock, got = job[ch]
        job[ch] = None
        if os.path.exists(report):
            os.remove(report)
        sock.shutdown(socket.SHUT_WR)
        sock.close()
        with open(os.path.join(a.work, jname + ".bytes"), "wb") as f:
            f.write(got)
        deadline = time.monotonic() + 10
        while not os.path.exists(report) and time.monotonic() < deadline:
            time.sleep(0.02)
        try:
            with open(report) as f:
                verdict = json.load(f)
            # The simulator keeps one verdict per connection, the newest last: this job's.
            if isinstance(verdict, dict) and verdict.get("verdicts"):
                verdict = verdict["verdicts"][-1]
        except (OSError, ValueError) as e:
            verdict = {"error": f"no verdict from the simulated printer: {e}"}
        send_guest(json.dumps(verdict, separators=(",", ":")))

    def on_line(line):
        nonlocal exit_code
        console.append(line)
        if not line.startswith("@@"):
            return
        words = line.split()
        if words[0] == "@@JOB" and len(words) == 3 and words[1] in CHANNELS:
            ch, name = words[1], words[2]
            sock = socket.create_connection(("127.0.0.1", sim_port))
            job[ch] = (name, sock, bytearray())
            send_guest("GO")
        elif words[0] == "@@END" and len(words) == 3 and words[1] in CHANNELS:
            if job[words[1]] is None:
                problems.append(f"the guest ended a job that never began: {line}")
                send_guest("{}")
            else:
                end_job(words[1], words[2])
        elif words[0] == "@@SAME" and len(words) == 3:
            # Two jobs' bytes compared byte for byte.
            try:
                x = open(os.path.join(a.work, words[1] + ".bytes"), "rb").read()
                y = open(os.path.join(a.work, words[2] + ".bytes"), "rb").read()
                send_guest("same" if x == y and x else f"differ {len(x)} {len(y)}")
            except OSError as e:
                send_guest(f"missing {e}")
        elif words[0] == "@@HASFILE" and len(words) == 2:
            # The firmware file went out unchanged, byte for byte, within the job's bytes.
            try:
                got = open(os.path.join(a.work, words[1] + ".bytes"), "rb").read()
                send_guest("yes" if open(firmware, "rb").read() in got else "no")
            except OSError as e:
                send_guest(f"missing {e}")
        elif words[0] == "@@EXIT":
            exit_code = int(words[1]) if len(words) > 1 and words[1].isdigit() else 99

    timed_out = False
    while True:
        if time.monotonic() - started > a.timeout:
            timed_out = True
            qemu.kill()
            break
        if not pump(0.5):
            break
    qemu.wait()
    elapsed = time.monotonic() - started
    sim.terminate()
    sim.wait()

    for ch in CHANNELS:
        if stray[ch]:
            problems.append(f"the {ch} port sent {stray[ch]} bytes outside any job")
    if timed_out:
        problems.append(f"the guest did not finish within {a.timeout:.0f} s")
    elif exit_code is None:
        problems.append("the guest stopped without finishing its checks")
    elif exit_code != 0:
        problems.append(f"the checks in the guest failed (status {exit_code})")

    with open(os.path.join(a.work, "console.log"), "w") as f:
        f.write("\n".join(console) + "\n")
    if problems:
        print("---- guest console ----")
        print("\n".join(console))
        print("---- end of guest console ----")
        for p in problems:
            print("test-drivers: " + p, file=sys.stderr)
        return 1
    for line in console:
        if line.startswith("@@OK") or line.startswith("@@MEASURE"):
            print(line[2:])
        elif line.startswith("    | "):
            print(line)
    print(f"test-drivers: all driver checks passed, guest ran {elapsed:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
