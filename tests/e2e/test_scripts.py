"""The set-up scripts: scripts/demo and scripts/test configure build/ the same way, so that running
one after the other reuses the first one's build instead of rebuilding everything; scripts/build shows
a short progress line and keeps the compiler's output in build/build.log; scripts/demo without a
terminal; the package lists (the demo's names no test-only package); the text files of the Windows release zip (scripts/package_windows.py), made without the
Windows build."""

import os
import pty
import shutil
import stat
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import zipfile
from pathlib import Path

import harness

ROOT = Path(__file__).resolve().parent.parent.parent

# Records every cmake call; a build stops the calling script (nothing is really built).
FAKE_CMAKE = """#!/bin/sh
printf '%s\\n' "$*" >> "$CMAKE_CALLS"
case "$1" in --build) exit 3 ;; esac
for arg in "$@"; do
  if [ "$previous" = "-B" ]; then mkdir -p "$arg" && touch "$arg/CMakeCache.txt"; fi
  previous=$arg
done
"""


class BuildConfiguration(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="skinprofit-scripts-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.root = self.dir / "checkout"
        shutil.copytree(ROOT / "scripts", self.root / "scripts")
        shutil.copy(ROOT / "config.example.txt", self.root / "config.example.txt")
        (self.root / "scripts" / "install-deps").write_text("#!/bin/sh\nexit 0\n")
        tools = self.dir / "tools"
        tools.mkdir()
        (tools / "cmake").write_text(FAKE_CMAKE)
        for script in [tools / "cmake", self.root / "scripts" / "install-deps"]:
            script.chmod(script.stat().st_mode | stat.S_IXUSR)
        self.calls = self.dir / "cmake-calls"
        self.env = {**os.environ, "PATH": f"{tools}:{os.environ['PATH']}", "CMAKE_CALLS": str(self.calls),
                    "TMPDIR": str(self.dir)}

    def configure_calls(self, script):
        """The cmake configure calls for build/ that `script` makes before it builds."""
        self.calls.write_text("")
        subprocess.run([str(self.root / "scripts" / script)], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        lines = self.calls.read_text().splitlines()
        self.assertTrue(any(line.startswith("--build") for line in lines), lines)
        return [line for line in lines if f"-B {self.root}/build" in line and not line.startswith("--build")]

    def test_demo_then_test_share_the_configuration_of_build(self):
        demo = self.configure_calls("demo")
        test = self.configure_calls("test")
        self.assertTrue(demo, "scripts/demo configures build/ on a fresh checkout")
        # scripts/test either leaves build/ as scripts/demo configured it or configures it alike.
        self.assertLessEqual(set(test), set(demo), f"demo: {demo}\ntest: {test}")

    def test_demo_builds_the_tool_alone_and_test_builds_everything(self):
        def build_calls(script):
            self.configure_calls(script)
            return [line for line in self.calls.read_text().splitlines() if line.startswith("--build")]
        [demo] = build_calls("demo")
        self.assertTrue(demo.endswith("--target skinprofit"), demo)
        self.assertNotIn("--target", build_calls("test")[0])

    def test_test_then_demo_share_the_configuration_of_build(self):
        test = self.configure_calls("test")
        demo = self.configure_calls("demo")
        self.assertTrue(test)
        self.assertLessEqual(set(demo), set(test), f"test: {test}\ndemo: {demo}")


def package_list(name):
    """The package names of scripts/<name>, one a line, without comments and blank lines."""
    lines = (ROOT / "scripts" / name).read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.lstrip().startswith("#")]


# Packages that only the tests use, by what their names begin with: GoogleTest and Google Benchmark,
# libzip (the workbook read back), clang and libFuzzer, LibreOffice, valgrind, clang-format, mingw-w64.
TEST_ONLY = ("libgtest", "libgmock", "googletest", "libbenchmark", "libzip", "clang", "libclang", "llvm",
             "libfuzzer", "libreoffice", "valgrind", "mingw", "g++-mingw", "gcc-mingw", "wine")


class PackageLists(unittest.TestCase):
    """scripts/demo installs scripts/packages.txt alone (building and running the tool); the tests'
    packages are in scripts/test-packages.txt, which scripts/test and scripts/build add; and the
    project configures without them when only the tool is wanted."""

    def test_the_demo_list_names_no_test_only_package(self):
        demo, tests = package_list("packages.txt"), package_list("test-packages.txt")
        self.assertEqual([name for name in demo if name.startswith(TEST_ONLY)], [])
        self.assertEqual(set(demo) & set(tests), set())
        # What the demo needs is there: the compiler, the build tools and the stand-ins' tools.
        self.assertLessEqual({"build-essential", "cmake", "ninja-build", "pkg-config", "python3", "openssl"},
                             set(demo))
        self.assertLessEqual({"libgtest-dev", "libbenchmark-dev", "libzip-dev", "clang-14", "valgrind",
                              "libreoffice-calc-nogui", "clang-format", "g++-mingw-w64-x86-64-posix"}, set(tests))

    def test_demo_installs_the_demo_list_alone_and_test_installs_both(self):
        directory = Path(tempfile.mkdtemp(prefix="skinprofit-packages-"))
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        root = directory / "checkout"
        shutil.copytree(ROOT / "scripts", root / "scripts")
        shutil.copy(ROOT / "config.example.txt", root / "config.example.txt")
        calls = directory / "install-calls"
        # Records its arguments and fails, which stops the calling script there.
        (root / "scripts" / "install-deps").write_text(f"#!/bin/sh\necho \"$*\" >> '{calls}'\nexit 7\n")
        (root / "scripts" / "install-deps").chmod(0o755)

        def installed_lists(script):
            calls.write_text("")
            p = subprocess.run([str(root / "scripts" / script)], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60, env={**os.environ, "TMPDIR": str(directory)})
            self.assertEqual(p.returncode, 7, p.stderr)
            return calls.read_text().splitlines()

        self.assertEqual(installed_lists("demo"), [f"{root}/scripts/packages.txt"])
        self.assertEqual(installed_lists("test"), [""])

        # install-deps without a list checks both; with one, that one alone (a dpkg-query that
        # records what it is asked about and finds everything installed, so nothing is installed).
        tools = directory / "tools"
        tools.mkdir()
        asked = directory / "asked"
        (tools / "dpkg-query").write_text(f"#!/bin/sh\necho \"$3\" >> '{asked}'\necho 'install ok installed'\n")
        (tools / "dpkg-query").chmod(0o755)

        def checked(*lists):
            asked.write_text("")
            subprocess.run([str(ROOT / "scripts" / "install-deps"), *lists], check=True, timeout=60,
                           env={**os.environ, "PATH": f"{tools}:{os.environ['PATH']}"})
            return asked.read_text().split()

        demo, tests = package_list("packages.txt"), package_list("test-packages.txt")
        self.assertEqual(checked(), demo + tests)
        self.assertEqual(checked(str(ROOT / "scripts" / "packages.txt")), demo)

    def test_the_tool_configures_without_the_test_packages(self):
        """A configure of the real project with GoogleTest, Google Benchmark and libzip hidden, as on a
        machine that has only the demo's list: it succeeds and leaves the tests out."""
        if shutil.which("cmake") is None or shutil.which("ninja") is None:
            self.skipTest("needs cmake and ninja")
        directory = Path(tempfile.mkdtemp(prefix="skinprofit-configure-"))
        self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        pkg_config = directory / "pkg-config"
        pkg_config.write_text('#!/bin/sh\nfor arg in "$@"; do case "$arg" in libzip*) exit 1 ;; esac; done\n'
                              'exec /usr/bin/pkg-config "$@"\n')
        pkg_config.chmod(0o755)
        build = directory / "build"
        p = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DSKINPROFIT_WERROR=ON",
                            f"-DPKG_CONFIG_EXECUTABLE={pkg_config}", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                            "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertIn("only the program is configured", p.stdout)
        targets = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True,
                                 text=True).stdout
        self.assertIn("skinprofit:", targets)
        self.assertNotIn("unit_tests:", targets)


# A cmake whose build prints what ninja and a compiler would ($BUILD_OUTPUT) and ends with
# $BUILD_STATUS; a configure call prints $CONFIGURE_OUTPUT and ends with $CONFIGURE_STATUS.
SCRIPTED_CMAKE = """#!/bin/sh
case "$1" in
  --build) cat "$BUILD_OUTPUT"; exit "$BUILD_STATUS" ;;
  *) printf '%s\\n' "$CONFIGURE_OUTPUT"; exit "$CONFIGURE_STATUS" ;;
esac
"""

COMPILED = [f"[{n}/8] Building CXX object CMakeFiles/skinprofit_core.dir/src/unit{n}.cpp.o" for n in range(1, 8)]
FAILED = ["FAILED: CMakeFiles/skinprofit_core.dir/src/unit5.cpp.o",
          "/usr/bin/c++ -Wall -Wextra -Werror -c ../src/unit5.cpp",
          "../src/unit5.cpp:12:5: error: 'frobnicate' was not declared in this scope",
          "ninja: build stopped: subcommand failed."]


class BuildOutput(unittest.TestCase):
    """scripts/build keeps the compiler's lines in build/build.log and shows a short progress
    line; on failure it shows the failed commands with their messages."""

    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="skinprofit-build-output-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.root = self.dir / "checkout"
        shutil.copytree(ROOT / "scripts", self.root / "scripts")
        (self.root / "scripts" / "install-deps").write_text("#!/bin/sh\nexit 0\n")
        tools = self.dir / "tools"
        tools.mkdir()
        (tools / "cmake").write_text(SCRIPTED_CMAKE)
        for script in [tools / "cmake", self.root / "scripts" / "install-deps"]:
            script.chmod(script.stat().st_mode | stat.S_IXUSR)
        self.output = self.dir / "build-output"
        self.env = {**os.environ, "PATH": f"{tools}:{os.environ['PATH']}", "BUILD_OUTPUT": str(self.output),
                    "CONFIGURE_OUTPUT": "-- Configuring done", "CONFIGURE_STATUS": "0"}
        self.env.pop("SKINPROFIT_BUILD_OUTPUT", None)

    def build(self, lines, status, **env):
        self.output.write_text("".join(line + "\n" for line in lines))
        return subprocess.run([str(self.root / "scripts" / "build")], capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL, env={**self.env, "BUILD_STATUS": str(status), **env})

    def log(self):
        return (self.root / "build" / "build.log").read_text()

    def test_a_build_shows_its_progress_and_keeps_the_compiler_lines_in_the_log(self):
        lines = COMPILED + ["../src/unit3.cpp:4: note: a compiler remark", "[8/8] Linking CXX executable skinprofit"]
        p = self.build(lines, 0)
        self.assertEqual(p.returncode, 0, p.stderr)
        shown = p.stdout.splitlines()
        # The first build says that it takes a while, then a line per quarter and the end.
        self.assertIn("第一次构建", shown[0])
        self.assertIn("The first build", shown[1])
        self.assertEqual([line.rsplit(" ", 1)[-1] for line in shown[2:-1]], ["1/8", "2/8", "4/8", "6/8", "8/8"])
        self.assertTrue(shown[-1].startswith("构建完成"), shown)
        self.assertNotIn("Building CXX", p.stdout + p.stderr)
        self.assertNotIn("note:", p.stdout + p.stderr)
        self.assertEqual(self.log(), "-- Configuring done\n" + "".join(line + "\n" for line in lines))
        # Once configured, no word about a first build.
        (self.root / "build" / "build.ninja").write_text("")
        self.assertNotIn("第一次构建", self.build(lines, 0).stdout)

    def test_a_failed_build_shows_the_failed_command_and_its_messages(self):
        p = self.build(COMPILED[:4] + FAILED, 1)
        self.assertEqual(p.returncode, 1)
        self.assertIn(str(self.root / "build" / "build.log"), p.stderr)
        self.assertTrue(p.stderr.endswith("\n".join(FAILED) + "\n"), p.stderr)
        self.assertNotIn("Building CXX", p.stderr)
        self.assertIn("\n".join(COMPILED[:4] + FAILED), self.log())

    def test_a_failed_configure_shows_the_end_of_its_output(self):
        p = self.build([], 0, CONFIGURE_OUTPUT="CMake Error at CMakeLists.txt:3 (find_package):\n  yaml-cpp not found",
                       CONFIGURE_STATUS="1")
        self.assertEqual(p.returncode, 1)
        self.assertIn("CMake Error at CMakeLists.txt:3 (find_package):\n  yaml-cpp not found\n", p.stderr)

    def test_on_a_terminal_one_line_is_rewritten(self):
        controller, terminal = pty.openpty()
        self.output.write_text("".join(line + "\n" for line in COMPILED))
        with subprocess.Popen([str(self.root / "scripts" / "build")], stdin=subprocess.DEVNULL, stdout=terminal,
                              stderr=terminal, env={**self.env, "BUILD_STATUS": "0"}) as proc:
            os.close(terminal)
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                shown += chunk
            self.assertEqual(proc.wait(timeout=60), 0)
        os.close(controller)
        text = shown.decode()
        self.assertIn("\r\x1b[K构建中 / building", text)
        self.assertIn("7/8", text)
        self.assertNotIn("Building CXX", text)

    def test_full_output_on_request(self):
        p = self.build(COMPILED, 0, SKINPROFIT_BUILD_OUTPUT="full")
        self.assertEqual(p.returncode, 0)
        self.assertIn("\n".join(COMPILED), p.stdout)


class Demo(unittest.TestCase):
    """scripts/demo without a terminal (stdin from /dev/null, output to a pipe), in a copy of the
    checkout whose build step does nothing and whose build/skinprofit is the binary under test; the
    pauses are made instant by the sleep shim, which only the tool gets."""

    def test_runs_the_tool_on_a_pseudo_terminal_and_ends_with_the_workbook_and_its_rows(self):
        shim = os.environ.get("SKINPROFIT_SLEEP_SHIM")
        if not shim:
            self.skipTest("needs the sleep shim (run through ctest)")
        base = Path(tempfile.mkdtemp(prefix="skinprofit-demo-test-"))
        self.addCleanup(shutil.rmtree, base, ignore_errors=True)
        root = base / "checkout"
        shutil.copytree(ROOT / "scripts", root / "scripts")
        shutil.copy(ROOT / "config.example.txt", root / "config.example.txt")
        (root / "tests" / "e2e").mkdir(parents=True)
        shutil.copy(ROOT / "tests" / "e2e" / "standin.py", root / "tests" / "e2e" / "standin.py")
        for step in ("build", "install-deps"):
            (root / "scripts" / step).write_text("#!/bin/sh\nexit 0\n")
        (root / "build").mkdir()
        shutil.copy2(harness.binary(), root / "build" / "skinprofit")
        sleeps = base / "sleeps.txt"
        env = {k: v for k, v in os.environ.items() if not k.startswith("SKINPROFIT_") and k != "LD_PRELOAD"}
        env.update({"TMPDIR": str(base), "SKINPROFIT_DEMO_PRELOAD": shim, "SKINPROFIT_SLEEP_LOG": str(sleeps),
                    "LANG": "C.UTF-8"})
        if harness.SANITIZED:  # the shim is loaded before the sanitizer runtime; fine for what it does
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        proc = subprocess.run([str(root / "scripts" / "demo")], stdin=subprocess.DEVNULL, capture_output=True,
                              env=env, timeout=300)
        out = proc.stdout.decode("utf-8")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode("utf-8", "replace"))
        lines = out.splitlines()

        # What the user is about to see, then the tool's own output, its exit prompt answered.
        self.assertIn("不会向真实网站发送任何请求", lines[0] + lines[1])
        self.assertIn("nothing is sent to the real sites", lines[2] + lines[3])
        self.assertIn("104", lines[1])
        version = (ROOT / "VERSION").read_text().strip()
        self.assertIn(f"skinprofit {version} — Steam 购入 / BUFF 出售 利润报表", lines)
        self.assertIn("steam历史总记录数是115条 总金额$1694.94", lines)
        # The report's totals: the fees off the sale, the two items without a price not counted as losses.
        # The fee from the newest sale (1.5 %); the sales with their costs from the Steam history.
        self.assertIn("报表合计：100件有价格和成本，成本5232.35元，buff到手4909.49元，纯利润-322.85元；"
                      "当前库存中没有buff价格的2件，没有购买成本价的2件；不在当前库存的0件", lines)
        self.assertIn("已售出合计：6件；有成本的4件售价223.00元，buff到手219.25元，成本805.28元，纯利润-588.22元；"
                      "没有成本的2件，buff到手54.77元", lines)
        self.assertIn(harness.PROMPT, lines)
        self.assertEqual(sum(line.startswith("第104个饰品") for line in lines), 2)
        # Every pause was the configured 3 s: 4 goods pages, 9 sell orders, 1 between history pages,
        # 2 sales pages (the second empty).
        self.assertEqual([line.split()[0] for line in sleeps.read_text().splitlines()], ["3.000000000"] * 16)

        # The end: the rows of the workbook, then its full path.
        prefix = "利润报表 / the workbook: "
        self.assertTrue(lines[-1].startswith(prefix), lines[-3:])
        workbook = Path(lines[-1][len(prefix):])
        self.assertTrue(workbook.is_absolute())
        self.assertTrue(workbook.is_file(), workbook)
        self.assertEqual(lines[-2], "(104 行 / rows)")
        table = lines[lines.index("利润报表的内容 / the rows of the workbook:") + 1:-2]
        self.assertEqual(table[0].split(), ["资产ID", "名称", "磨损度", "购入(元)", "BUFF(元)", "纯利润(元)", "利润率(%)",
                                            "备注"])
        self.assertEqual(len(table), 1 + 104)
        rows = {line.split()[0]: line for line in table[1:]}
        # The held rows take the fee of the demo's newest sale (1.5 %).
        self.assertEqual(rows["27349866022"].split()[-5:], ["0.2311203157901764", "100.75", "86.80", "-16.11",
                                                            "-15.99"])
        self.assertEqual(rows["27349866044"].split()[-5:], ["1305.55", "0.00", "0.00", "0.00", "buff备注要求忽略(没有查价格)"])
        self.assertEqual(rows["27349866055"].split()[-5:], ["0.00", "7350.00", "0.00", "0.00", "获取不到购买成本价"])


class ReleaseFiles(unittest.TestCase):
    """The release zip as package_windows.py writes it, with a stand-in executable and notices: its
    file list, and README.txt and GUIDE.txt read as the text Notepad shows. The zip with the real
    executable and licences is checked by tests/windows/test_wine.py (ReleasePackage)."""

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, str(ROOT / "scripts"))
        try:
            import package_windows as package
        finally:
            sys.path.remove(str(ROOT / "scripts"))
        cls.version = package.read_version(ROOT)
        cls.folder = f"skinprofit-{cls.version}-windows-x64"
        directory = Path(tempfile.mkdtemp(prefix="skinprofit-release-"))
        cls.addClassCleanup(shutil.rmtree, directory, True)
        archive = directory / f"{cls.folder}.zip"
        files = package.release_files(ROOT, cls.version, b"MZ stand-in", "skinprofit: third-party licences\n")
        package.write_zip(archive, cls.folder, files, 1700000000)
        with zipfile.ZipFile(archive) as opened:
            cls.names = opened.namelist()
            cls.files = {name.split("/", 1)[1]: opened.read(name) for name in cls.names if not name.endswith("/")}

    def notepad_text(self, name):
        """The file as Notepad shows it: a UTF-8 byte-order mark, CRLF line ends only."""
        data = self.files[name]
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"), name)
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), name)
        self.assertNotIn(b"\r\r", data, name)
        return data.decode("utf-8-sig").replace("\r\n", "\n")

    def test_file_list(self):
        self.assertEqual(self.names, [self.folder + "/"] + [f"{self.folder}/{name}" for name in (
            "skinprofit.exe", "config.txt", "README.txt", "GUIDE.txt", "THIRD-PARTY-NOTICES.txt")])
        self.assertTrue(all(name.isascii() for name in self.names))

    def test_readme_is_enough_on_its_own(self):
        readme = self.notepad_text("README.txt")
        self.assertTrue(readme.startswith(f"skinprofit {self.version} 快速上手\n"))
        # Nothing points outside the zip for what the user needs.
        self.assertNotIn("项目的 README", readme)
        self.assertIn("GUIDE.txt", readme)
        for fact in (
                # the form of the cookie files, and the wrong ones
                "JSON 数组", "导出为 JSON", "# Netscape HTTP Cookie File", "Cookie: session=", "单个 JSON 对象",
                # saving an export with Notepad, either encoding
                "Ctrl+V", "另存为", "所有文件", "“UTF-8”或“带有 BOM 的 UTF-8”（两种都可以）",
                # a name with .txt added
                "cookies_buff.txt.txt", "文件扩展名",
                # a run that ends half-way
                "30 秒、60 秒、120 秒、300 秒", "Login Required", "Action Forbidden", "cache.db", "每读 50 页",
                "cache_asset.db 和利润报表只有完整运行才会写出",
                # the number hint, the running and the results
                "7,1", "双击 skinprofit.exe", "更多信息", "仍要运行", "skinprofit.exe.log", ".xlsx",
                "请按任意键退出(此操作会同时关闭程序)"):
            self.assertIn(fact, readme)
        self.assertNotIn("不带 BOM", readme)

    def test_guide_is_the_users_guide_of_the_readme_as_plain_text(self):
        guide = self.notepad_text("GUIDE.txt")
        markdown = (ROOT / "README.md").read_text("utf-8")
        self.assertTrue(guide.startswith(f"skinprofit {self.version} 使用说明 / user guide\n"))
        # Every heading of the user's guide, underlined, in the README's order; none of the parts
        # for building from source and for developers.
        left_out = False
        headings, developers = [], []
        for line in markdown.splitlines():
            if line.strip() in ("<!-- GUIDE.txt: leave out -->", "<!-- GUIDE.txt: end -->"):
                left_out = line.strip().endswith("leave out -->")
            elif line.startswith("#"):
                (developers if left_out else headings).append(line.split(" ", 1)[1].replace("`", ""))
        self.assertIn("skinprofit (English)", headings)
        self.assertIn("导出两个 cookie 文件", headings)
        self.assertIn("第一次使用（Windows，十步以内）", headings)
        self.assertEqual(developers, ["在 Debian 12 上：两条命令", "开发者", "On Debian 12: the two commands",
                                      "Developers"])
        at = 0
        for heading in headings:
            found = guide.find("\n" + heading + "\n", at)
            self.assertGreaterEqual(found, 0, heading)
            self.assertIn(guide[found + len(heading) + 2], "=-")
            at = found + 1
        for heading in developers:
            self.assertNotIn("\n" + heading + "\n", guide)
        for text in ["scripts/test", "CONTRIBUTING.md", "build/build.log", "<!--"]:
            self.assertNotIn(text, guide)
        # Its text as written, without the page's own marks; config.example.txt as it is.
        self.assertIn("文件名要正好是 cookies_buff.txt 和 cookies_steam.txt。", guide)
        self.assertIn("The names must be exactly cookies_buff.txt and cookies_steam.txt.", guide)
        self.assertIn("Cookie-Editor", guide)
        example = (ROOT / "config.example.txt").read_text("utf-8")
        self.assertIn("\n".join("    " + line if line else "" for line in example.splitlines()), guide)
        self.assertNotIn("<a id=", guide)
        self.assertNotIn("](#", guide)

    def test_guide_tables_are_plain_text_tables(self):
        """No Markdown table row is left; a table's columns line up in Notepad's columns, where a
        Chinese character takes two, and no line is wider than the guide's width."""
        guide = self.notepad_text("GUIDE.txt")
        lines = guide.splitlines()
        self.assertFalse([line for line in lines if line.startswith("|")])
        self.assertFalse([line for line in lines if line.startswith("|---") or "|---|" in line])
        header = lines.index(next(line for line in lines if line.startswith("文件 ") and " | 谁来写" in line))
        self.assertLessEqual(set(lines[header + 1]), set("-+"))
        self.assertEqual([line.split(" | ")[0].strip() for line in lines[header + 2:header + 4]],
                         ["config.txt", "cookies_buff.txt"])

        width = ReleaseFiles.display_width
        table_lines = [line for line in lines if " | " in line or "-+-" in line]
        self.assertTrue(table_lines)
        for line in table_lines:
            self.assertLessEqual(width(line), 100, line)
        # Every row of a table puts its separators at the same display columns as its rule.
        for number, line in enumerate(lines):
            if "-+-" in line and set(line) <= set("-+"):
                rule_columns = [width(line[:i]) for i, c in enumerate(line) if c == "+"]
                k = number + 1
                while k < len(lines) and lines[k] and (" | " in lines[k] or set(lines[k]) <= set("-+")):
                    if " | " in lines[k]:
                        bars = [width(lines[k][:i]) for i, c in enumerate(lines[k]) if c == "|"]
                        self.assertEqual(bars[:len(rule_columns)], rule_columns[:len(bars)], lines[k])
                    k += 1

    @staticmethod
    def display_width(text):
        return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

if __name__ == "__main__":
    harness.main()
