"""Shared pieces of the end-to-end tests: run the real skinprofit binary in a scratch workspace.

Every test gets its own Workspace: a fresh directory under one temporary root per test process,
holding its own copy of the executable (bin/, where the log lands), a working directory (work/,
where config.txt, the cookie files, the caches, crash.log and the workbook live) and its own TMPDIR
(tmp/). A run goes through a pseudo-terminal, answers the exit wait, and returns a Result.

    import harness

    class MyTest(unittest.TestCase):
        def test_something(self):
            ws = harness.Workspace(self)          # removed again when the test ends
            ws.write_config(exchangeRate=7.1, interval=3)
            ws.write("cookies_buff.txt", "[]")
            r = ws.run(env={"SKINPROFIT_BUFF_ORIGIN": "https://buff.localhost:8443"})
            self.assertEqual(r.code, 0)
            self.assertIn("...", r.before_prompt)
            self.assertEqual(r.log[-1]["message"], "cache hit")

    if __name__ == "__main__":
        harness.main()

Environment of the test process (set by ctest): SKINPROFIT_BIN (the executable), SKINPROFIT_SLEEP_SHIM
(the LD_PRELOAD library that records sleeps instead of sleeping), SKINPROFIT_RENAME_KILL_SHIM (a
library that kills the process at the rename of a save), SKINPROFIT_SANITIZED ("1"/"0").
Set SKINPROFIT_KEEP_E2E=1 to keep the scratch directories for inspection.
"""

from __future__ import annotations

import atexit
import errno
import json
import os
import pwd
import selectors
import shutil
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Mapping, Optional, Sequence, Union

PROMPT = "请按任意键退出(此操作会同时关闭程序)"
ENTER = "\r"  # what the Enter key sends; the terminal turns it into a line feed
CTRL_D = "\x04"  # end of input at the start of a line (Ctrl+Z then Enter on Windows)

# Variables of the caller's environment that would change what the program does.
_SCRUBBED = (
    "UNDO_PANICLOG", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE", "LD_PRELOAD",
)


def _env_flag(name: str) -> bool:
    return os.environ.get(name, "").lower() in ("1", "true", "on", "yes")


SANITIZED = _env_flag("SKINPROFIT_SANITIZED")

_root: Optional[Path] = None
_pristine: Optional[Path] = None


def _session_root() -> Path:
    global _root
    if _root is None:
        _root = Path(tempfile.mkdtemp(prefix="skinprofit-e2e-")).resolve()
        if not _env_flag("SKINPROFIT_KEEP_E2E"):
            atexit.register(shutil.rmtree, _root, True)
    return _root


def binary() -> Path:
    """The executable under test (SKINPROFIT_BIN)."""
    value = os.environ.get("SKINPROFIT_BIN")
    if not value:
        raise RuntimeError("SKINPROFIT_BIN is not set; run the end-to-end tests through ctest")
    return Path(value)


def _pristine_copy() -> Path:
    # One copy per test process; workspaces hard-link it (same file system), so each gets its own
    # directory entry and the program's canonical directory is the workspace's bin/. A symbolic
    # link would not do: its canonical directory is the build directory.
    global _pristine
    if _pristine is None:
        target = _session_root() / "pristine" / "skinprofit"
        target.parent.mkdir()
        shutil.copy2(binary(), target)
        _pristine = target
    return _pristine


def config_text(**values) -> str:
    """YAML text for config.txt from keyword values, e.g. config_text(exchangeRate=7.1, interval=3)."""
    return "".join(f"{key}: {value}\n" for key, value in values.items())


@dataclass
class Result:
    code: int  # exit code; negative when a signal ended the process
    console: str  # what the terminal showed: output and echoed input, "\r\n" read as "\n"
    stderr: str  # what went to the process's original standard error (a pipe, not the terminal)
    log: list  # this run's log lines, parsed (dicts in member order)
    log_text: str  # this run's log lines as written
    crash: str  # crash.log in the working directory after the run ("" when missing)
    sleeps: list  # seconds of every sleep requested (with the sleep shim)
    sleep_times: list  # wall-clock time (as time.time()) at which each of those sleeps was asked
    prompted: bool  # the exit wait's prompt was shown
    workspace: "Workspace" = field(repr=False)

    @property
    def before_prompt(self) -> str:
        """The console text before the exit wait's prompt line (all of it without a prompt)."""
        return self.console.split(PROMPT, 1)[0]

    @property
    def lines(self) -> list:
        return self.console.splitlines()


class Terminal:
    """What an answer callable gets at the exit prompt: the process and the terminal's input."""

    def __init__(self, proc: subprocess.Popen, master: int):
        self.proc = proc
        self._master = master

    def write(self, data: Union[str, bytes]) -> None:
        """Types `data` (str as UTF-8); "\r" is the Enter key."""
        os.write(self._master, data.encode("utf-8") if isinstance(data, str) else data)


Answer = Union[str, bytes, None, Callable[[Terminal], None]]


class Workspace:
    """A scratch directory for one test: bin/ (the executable and its log), work/, tmp/."""

    def __init__(self, test: Optional[unittest.TestCase] = None, name: str = "run"):
        self.root = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=_session_root()))
        self.bin = self.root / "bin"
        self.work = self.root / "work"
        self.tmp = self.root / "tmp"
        for d in (self.bin, self.work, self.tmp):
            d.mkdir()
        self.exe = self.bin / "skinprofit"
        os.link(_pristine_copy(), self.exe)
        self.sleep_log = self.root / "sleeps.txt"
        if test is not None and not _env_flag("SKINPROFIT_KEEP_E2E"):
            test.addCleanup(shutil.rmtree, self.root, True)

    # ---- files ----

    def path(self, relative: str) -> Path:
        return self.work / relative

    def write(self, relative: str, content: Union[str, bytes]) -> Path:
        """Writes a file under work/ (str as UTF-8), creating directories; gives its path."""
        target = self.work / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content.encode("utf-8") if isinstance(content, str) else content)
        return target

    def write_config(self, text: Optional[str] = None, **values) -> Path:
        """Writes work/config.txt: the given text, or config_text(**values)."""
        return self.write("config.txt", text if text is not None else config_text(**values))

    def read(self, relative: str) -> bytes:
        return (self.work / relative).read_bytes()

    def log_path(self, argv0: str = "skinprofit", tmpdir: Optional[Path] = None) -> Path:
        """Where a run's log lands: beside the executable, or under work/skinprofit/ when the
        executable's folder is the (existing) temporary directory or lies below it."""
        name = os.path.basename(argv0.rstrip("/")) + ".log"
        temp = Path(tmpdir if tmpdir is not None else self.tmp)
        folder = self.bin.resolve()
        if temp.is_dir() and (temp.resolve() == folder or temp.resolve() in folder.parents):
            return self.work / "skinprofit" / name
        return self.bin / name

    def log_lines(self, argv0: str = "skinprofit") -> list:
        """Every line of the log so far, parsed."""
        path = self.log_path(argv0)
        return [json.loads(line) for line in path.read_text("utf-8").splitlines()] if path.exists() else []

    # ---- another user ----

    def for_another_user(self, test: unittest.TestCase, ca: Optional[Union[str, Path]] = None) -> tuple:
        """Makes the workspace usable by the user nobody (to run as root without root's rights):
        gives (preexec_fn for Workspace.run, env for it). The run then reads nothing of the build or
        the clone, whose folders may be closed to others (a clone in root's home): the executable is
        the workspace's copy, the sleep shim and the test CA `ca` (for SSL_CERT_FILE) are copied into
        the workspace, and the workspace and the folders above it up to the test's temporary root are
        opened to all. Skips the test where there is no user nobody."""
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            test.skipTest("no user nobody to run as")

        def drop():
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)

        shared = self.root / "shared"
        shared.mkdir(exist_ok=True)
        env = {}
        shim = os.environ.get("SKINPROFIT_SLEEP_SHIM")
        if shim:
            env["LD_PRELOAD"] = str(shutil.copy(shim, shared / Path(shim).name))
            self.sleep_log.touch()
            os.chmod(self.sleep_log, 0o666)
        if ca is not None:
            env["SSL_CERT_FILE"] = str(shutil.copy(ca, shared / "ca.pem"))
        for path in shared.iterdir():
            os.chmod(path, 0o755)
        for folder in (shared, self.root, self.bin, self.tmp, _session_root(), _pristine_copy().parent):
            os.chmod(folder, os.stat(folder).st_mode | 0o755)
        return drop, env

    # ---- running ----

    def environment(self, env: Optional[Mapping[str, Optional[str]]] = None, tmpdir: Optional[Path] = None,
                    sleep_shim: bool = True) -> dict:
        result = {k: v for k, v in os.environ.items() if k not in _SCRUBBED and not k.startswith("SKINPROFIT_")}
        result["TMPDIR"] = str(tmpdir if tmpdir is not None else self.tmp)
        result.setdefault("LANG", "C.UTF-8")
        shim = os.environ.get("SKINPROFIT_SLEEP_SHIM")
        if sleep_shim and shim:
            result["LD_PRELOAD"] = shim
            result["SKINPROFIT_SLEEP_LOG"] = str(self.sleep_log)
            if SANITIZED:
                # The shim is loaded before the sanitizer runtime; that is fine for what it does.
                options = result.get("ASAN_OPTIONS", "")
                result["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"
        for key, value in (env or {}).items():
            if value is None:
                result.pop(key, None)
            else:
                result[key] = value
        return result

    def run(self, *, env: Optional[Mapping[str, Optional[str]]] = None, answer: Answer = ENTER,
            stdin: Optional[Union[str, bytes]] = None, argv0: Optional[str] = None, args=(),
            tmpdir: Optional[Path] = None, sleep_shim: bool = True, timeout: float = 60,
            preexec_fn: Optional[Callable[[], None]] = None, wrapper: Sequence[str] = ()) -> Result:
        """Runs the program in work/ and returns its Result.

        env: extra variables (None removes one). answer: sent when the exit prompt shows (default
        Enter; CTRL_D for end of input; a callable gets a Terminal instead; None sends nothing).
        stdin: when given, standard input and output are pipes instead of the terminal and stdin
        is this content. argv0: the first argument (default: the executable's full path).
        tmpdir: TMPDIR for the program (default: the workspace's tmp/). preexec_fn: run in the
        child before the program starts (e.g. to run it as another user). wrapper: a command that
        runs the program (e.g. valgrind and its options), given before the program's arguments.
        """
        argv = [argv0 if argv0 is not None else str(self.exe), *args]
        executable = self.exe
        if wrapper:
            argv = [*wrapper, str(self.exe), *args]
            executable = Path(shutil.which(wrapper[0]) or wrapper[0])
        log_file = self.log_path(argv0 if argv0 is not None else str(self.exe), tmpdir)
        log_offset = log_file.stat().st_size if log_file.exists() else 0
        sleep_offset = self.sleep_log.stat().st_size if self.sleep_log.exists() else 0
        environment = self.environment(env, tmpdir, sleep_shim)
        if stdin is not None:
            code, console, stderr, prompted = self._run_with_pipes(argv, executable, environment, stdin, timeout)
        else:
            code, console, stderr, prompted = self._run_on_terminal(argv, executable, environment, answer, timeout,
                                                                    preexec_fn)
        log_text = ""
        if log_file.exists():
            with open(log_file, "rb") as f:
                f.seek(log_offset)
                log_text = f.read().decode("utf-8")
        sleep_lines = []
        if self.sleep_log.exists():
            with open(self.sleep_log, "rb") as f:
                f.seek(sleep_offset)
                sleep_lines = [line.split() for line in f.read().decode().splitlines()]
        crash = self.work / "crash.log"
        return Result(
            code=code,
            console=console,
            stderr=stderr,
            log=[json.loads(line) for line in log_text.splitlines()],
            log_text=log_text,
            crash=crash.read_text("utf-8", "replace") if crash.is_file() else "",
            sleeps=[float(fields[0]) for fields in sleep_lines],
            sleep_times=[float(fields[1]) for fields in sleep_lines],
            prompted=prompted,
            workspace=self,
        )

    def _run_with_pipes(self, argv, executable, environment, stdin, timeout):
        data = stdin.encode("utf-8") if isinstance(stdin, str) else stdin
        proc = subprocess.run(argv, executable=executable, cwd=self.work, env=environment, input=data,
                              capture_output=True, timeout=timeout)
        console = _text(proc.stdout)
        return proc.returncode, console, _text(proc.stderr), PROMPT in console

    def _run_on_terminal(self, argv, executable, environment, answer, timeout, preexec_fn=None):
        master, slave = os.openpty()
        try:
            proc = subprocess.Popen(argv, executable=executable, cwd=self.work, env=environment, stdin=slave,
                                    stdout=slave, stderr=subprocess.PIPE, start_new_session=True,
                                    preexec_fn=preexec_fn)
        finally:
            os.close(slave)
        output, errors = bytearray(), bytearray()
        prompt = PROMPT.encode("utf-8")
        answered = False
        deadline = time.monotonic() + timeout
        selector = selectors.DefaultSelector()
        selector.register(master, selectors.EVENT_READ, output)
        selector.register(proc.stderr, selectors.EVENT_READ, errors)
        try:
            while selector.get_map():
                left = deadline - time.monotonic()
                if left <= 0:
                    proc.kill()
                    proc.wait()
                    raise AssertionError(f"skinprofit did not end within {timeout} s; console so far:\n"
                                         + _text(bytes(output)))
                for key, _ in selector.select(min(left, 1.0)):
                    try:
                        chunk = os.read(key.fd, 65536)
                    except OSError as e:  # the terminal reports EIO once the program closed it
                        if e.errno != errno.EIO:
                            raise
                        chunk = b""
                    if not chunk:
                        selector.unregister(key.fileobj)
                        continue
                    key.data.extend(chunk)
                    tail = output[-(len(chunk) + len(prompt)):]
                    if not answered and key.data is output and prompt in tail:
                        answered = True
                        if callable(answer):
                            answer(Terminal(proc, master))
                        elif answer is not None:
                            os.write(master, answer.encode("utf-8") if isinstance(answer, str) else answer)
            code = proc.wait(timeout=max(deadline - time.monotonic(), 1))
        finally:
            selector.close()
            os.close(master)
            proc.stderr.close()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return code, _text(bytes(output)), _text(bytes(errors)), prompt in output


def send_signal(sig: int) -> Callable[[Terminal], None]:
    """An answer for Workspace.run that sends `sig` to the program at the exit wait."""
    return lambda terminal: terminal.proc.send_signal(sig)


def _text(data: bytes) -> str:
    return data.decode("utf-8", "replace").replace("\r\n", "\n")


def main() -> None:
    unittest.main(verbosity=2)


__all__ = ["PROMPT", "ENTER", "CTRL_D", "SANITIZED", "Workspace", "Result", "Terminal", "config_text", "binary",
           "send_signal", "main"]
