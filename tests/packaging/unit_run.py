#!/usr/bin/python3
"""Runs the installed gateway the way its systemd unit does where no systemd
runs: as the unit's user with its groups, from /, with a clean environment
and $NOTIFY_SOCKET pointing at a socket of ours. Checks that READY=1 comes
once the port serves (a client connects at once, without retrying), that
the log is written where the package says, and that SIGTERM brings
STOPPING=1 and a clean exit well inside systemd's stop timeout.

    unit_run.py --user pellavox --port 17798 --log /var/log/pellavox/x.log \\
        --groups dialout,plugdev -- /usr/lib/pellavox/pellavoxserver
"""
import argparse
import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from card_client import read_identity_card

DEADLINE = 30  # seconds; systemd's default start and stop timeouts are 90


def wait_for_state(sock, process, state):
    """Waits for a notification carrying `state`; fails at the deadline or
    when the process ends first."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        sock.settimeout(0.1)
        try:
            message = sock.recv(4096).decode()
        except socket.timeout:
            if process.poll() is not None:
                raise AssertionError("ended (%s) before %s" % (process.returncode, state))
            continue
        if state in message.split("\n"):
            return
    raise AssertionError("no %s within %d s" % (state, DEADLINE))


def check_identity(pid, user, groups):
    """The process runs as `user` and holds the supplementary `groups`."""
    status = dict(line.split(":", 1) for line in open("/proc/%d/status" % pid))
    uid = pwd.getpwnam(user).pw_uid
    assert status["Uid"].split()[0] == str(uid), status["Uid"]
    held = {int(g) for g in status["Groups"].split()}
    for name in groups:
        assert grp.getgrnam(name).gr_gid in held, "not in group " + name


def wait_for_log(path, text):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if os.path.exists(path) and text in open(path, errors="replace").read():
            return
        time.sleep(0.1)
    raise AssertionError("no \"%s\" in %s" % (text, path))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--groups", default="")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    groups = [g for g in args.groups.split(",") if g]

    work = tempfile.mkdtemp(prefix="pellavox-notify-")
    os.chmod(work, 0o711)
    path = os.path.join(work, "notify")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(path)
    os.chmod(path, 0o666)
    command = ["setpriv", "--reuid", args.user, "--regid", args.user, "--init-groups",
               "--no-new-privs", "--"] + args.command
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "NOTIFY_SOCKET": path}
    process = subprocess.Popen(command, cwd="/", env=env, stdout=subprocess.DEVNULL)
    try:
        wait_for_state(sock, process, "READY=1")
        print("READY=1 received")
        number = read_identity_card(args.port)
        print("served: welcome, openPort, readIDCard", number)
        check_identity(process.pid, args.user, groups)
        print("runs as %s in %s" % (args.user, ", ".join(groups) or "its own group"))
        wait_for_log(args.log, "WebSocket server listening on 127.0.0.1:%d" % args.port)
        print("log written to", args.log)
        stop_began = time.monotonic()
        process.send_signal(signal.SIGTERM)
        wait_for_state(sock, process, "STOPPING=1")
        code = process.wait(timeout=DEADLINE)
        assert code == 0, "exit code %d after SIGTERM" % code
        print("STOPPING=1, exit 0 after SIGTERM in %.1f s" % (time.monotonic() - stop_began))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        sock.close()
        shutil.rmtree(work)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as failure:
        print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
