"""Runs a Windows program under wine on a pseudo-terminal, so that it has a console, and prints what
the console showed as plain text; exits with the program's exit code (scripts/test-windows runs
unit_tests.exe this way, whose console tests need one).

Usage: on_console.py <program.exe> [arguments...]   (WINEPREFIX etc. from the environment)
"""

from __future__ import annotations

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from test_wine import console_text  # noqa: E402

TIMEOUT = 1200  # seconds: a program that hangs fails the run instead of stopping it for good


def main() -> int:
    master, slave = os.openpty()
    # Wide enough that no line of the test report wraps.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    command = [os.environ.get("SKINPROFIT_WINE", "wine")] + sys.argv[1:]
    proc = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    output = bytearray()
    deadline = time.monotonic() + TIMEOUT
    while True:
        if time.monotonic() > deadline:
            os.killpg(proc.pid, 9)
            proc.wait()
            output.extend(f"\n{sys.argv[1]} did not end within {TIMEOUT} s\n".encode())
            break
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's last user has gone
                chunk = b""
            if not chunk:  # every holder of the terminal has closed it
                break
            output.extend(chunk)
        elif proc.poll() is not None:
            break
    os.close(master)
    sys.stdout.write(console_text(bytes(output)).strip("\n") + "\n")
    sys.stdout.flush()
    code = proc.wait()
    return code if code >= 0 else 1


if __name__ == "__main__":
    sys.exit(main())
