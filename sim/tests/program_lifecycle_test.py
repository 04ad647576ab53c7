# The halvane-sim program end to end: ready line, exchanges on loopback, the JSON log, a fleet's report of its
# faulty terminals, and a clean stop on SIGTERM.
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
READY = re.compile(r"halvane-sim: listening on (\S+) command (\d+) message (\d+)")


def read_line(process, timeout):
    deadline = time.monotonic() + timeout
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            raise AssertionError("no line from halvane-sim within %s s (got %r)" % (timeout, line))
        byte = process.stdout.read(1)
        if not byte:
            raise AssertionError("halvane-sim ended early: %r" % line)
        line += byte
    return line.decode()


def header(command, length, type_code="2"):
    return (type_code.encode("utf-16-le") + b"\0\0").ljust(64, b"\0") + struct.pack("<II", command, length)


def command(host, port, code, wait=2.0):
    with socket.create_connection((host, port), timeout=2) as sock:
        sock.sendall(header(code, 0))
        sock.settimeout(wait)
        try:
            return sock.recv(4)
        except socket.timeout:
            return b""


def stop(process):
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=5)
    assert process.returncode == 0, "exit status %s: %s" % (process.returncode, err)
    assert b"halvane-sim: stopped" in err, err
    return out.decode()


def single_terminal(workdir):
    log_path = os.path.join(workdir, "sim.log")
    process = subprocess.Popen([PROGRAM, "--command-port", "0", "--message-port", "0", "--fault-command",
                                "0x10000005=bad-status:2", "--log", log_path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    try:
        report = read_line(process, 10).strip()
        assert report.startswith("halvane-sim: faults (") and report.endswith("on 1 of 1 terminals: 127.0.0.1"), report
        ready = READY.fullmatch(read_line(process, 10).strip())
        assert ready and ready.group(1) == "127.0.0.1", ready
        port = int(ready.group(2))
        assert command("127.0.0.1", port, 0x10000000) == b"\1\0\0\0"
        assert command("127.0.0.1", port, 0x10000005) == b"\2\0\0\0"
    finally:
        stop(process)
    with open(log_path, encoding="utf-8") as log:
        lines = [json.loads(line) for line in log]
    assert [line["code"] for line in lines] == ["0x10000000", "0x10000005"], lines
    assert [line["status"] for line in lines] == [1, 2], lines
    assert all(line["port"] == "command" and line["complete"] and line["error"] == "" for line in lines), lines
    assert lines[1]["fault"] == "bad-status", lines


def fleet():
    process = subprocess.Popen([PROGRAM, "--hosts", "127.0.8.1-127.0.8.10", "--command-port", "0", "--message-port",
                                "0", "--fault", "silent", "--fault-fraction", "0.2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
    try:
        report = read_line(process, 10).strip()
        assert report.endswith("on 2 of 10 terminals: 127.0.8.5 127.0.8.10"), report
        ready = READY.fullmatch(read_line(process, 10).strip())
        assert ready and ready.group(1) == "127.0.8.1-127.0.8.10", ready
        port = int(ready.group(2))
        assert command("127.0.8.1", port, 0x10000000) == b"\1\0\0\0"
        silent = socket.create_connection(("127.0.8.5", port), timeout=2)
        silent.sendall(header(0x10000000, 0))
        silent.settimeout(0.3)
        try:
            assert silent.recv(4) == b"", "a silent terminal answered"
        except socket.timeout:
            pass
        started = time.monotonic()
        out = stop(process)  # with the silent connection still open
        assert time.monotonic() - started < 3, "stop took too long"
        silent.close()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    hosts = [json.loads(line)["host"] for line in out.splitlines() if line.startswith("{")]
    assert sorted(hosts) == ["127.0.8.1", "127.0.8.5"], out


def main():
    with tempfile.TemporaryDirectory() as workdir:
        single_terminal(workdir)
    fleet()
    print("ok")


if __name__ == "__main__":
    main()
