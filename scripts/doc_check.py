#!/usr/bin/env python3
"""Keeps the guide and the READMEs true to the programs they describe.

    scripts/doc_check.py --halvanectl PATH --sim PATH

1. Every text the guide quotes in “…” or 「…」 (a button, menu entry, column, message) is one the program
   has: found in its resources or its words tables. A number or "N" in a quote stands for a count, "…" for
   any text.
2. Every option the guide names (--jobs …) is in the help of halvanectl, one of its subcommands, or
   halvane-sim.
3. Every halvanectl command line of the guide, README.md and cli/README.md runs against simulated
   terminals and exits 0, in a network namespace of its own that has only loopback: the examples'
   192.168.1.x addresses become 127.0.1.x there, and the files they name are made (the example building
   list, a software image, a network table).

Needs root (or unprivileged user namespaces) for the namespace; prints every fault and exits 1 when any.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GUIDE = ROOT / "docs" / "guide" / "使用指南.md"
COMMAND_DOCS = [GUIDE, ROOT / "README.md", ROOT / "cli" / "README.md"]
# Where the programs' own texts live: resources, dialog code and the words tables.
TEXT_SOURCES = ["app", "fleet", "serial", "cli"]
TEXT_SUFFIXES = {".cpp", ".h", ".rc", ".txt"}
EXAMPLE_NET = "192.168.1."
SIMULATED_NET = "127.0.1."
SIM_HOSTS = "127.0.0.1,127.0.1.1-127.0.1.254"
# Command lines that name a file only the reader has, shown as an example of its form.
EXAMPLE_ONLY = [re.compile(r"halvanectl resume \S*journals/")]

CJK = re.compile(r"[\u3400-\u9fff]")
QUOTE = re.compile(r"“([^”]*)”|「([^」]*)」")
# What a quote may hold in place of a value: a count, "N", "…".
PLACEHOLDER = re.compile(r"\d+|(?<![A-Za-z])N(?![A-Za-z])|…")
# Pieces of a message the program puts together from several texts.
PIECE_BREAK = re.compile(r"[\s、，。：；（）()]+")


def fail(faults, text):
    faults.append(text)


def program_texts():
    parts = []
    for folder in TEXT_SOURCES:
        for path in (ROOT / folder).rglob("*"):
            if path.suffix in TEXT_SUFFIXES and "tests" not in path.relative_to(ROOT).parts:
                parts.append(path.read_text(encoding="utf-8", errors="replace"))
    # A button's mnemonic, "导入列表(&I)...", shows as its underlined letter: the guide quotes "导入列表...".
    return re.sub(r"\(&\w\)|&(?=\w)", "", "\n".join(parts))


def check_quotes(faults):
    corpus = program_texts()
    text = GUIDE.read_text(encoding="utf-8")
    for number, line in enumerate(text.splitlines(), 1):
        for match in QUOTE.finditer(line):
            quoted = match.group(1) if match.group(1) is not None else match.group(2)
            if quoted in corpus:
                continue
            pieces = [p for chunk in PLACEHOLDER.split(quoted) for p in PIECE_BREAK.split(chunk)]
            missing = [p for p in pieces if p and re.search(r"[A-Za-z]|" + CJK.pattern, p) and p not in corpus]
            if missing:
                fail(faults, f"{GUIDE.name} line {number}: “{quoted}” is no text of the program "
                             f"(not found: {', '.join(missing)})")


def help_texts(halvanectl, sim):
    texts = []

    def walk(path):
        out = subprocess.run([halvanectl, *path, "--help"], capture_output=True, text=True, check=True).stdout
        texts.append(out)
        section = re.search(r"^Subcommands:\n((?:  \S.*\n?)+)", out, re.M)
        for sub in re.findall(r"^  (\S+)", section.group(1), re.M) if section else []:
            walk([*path, sub])

    walk([])
    texts.append(subprocess.run([sim, "--help"], capture_output=True, text=True, check=True).stdout)
    return "\n".join(texts)


def check_options(faults, halvanectl, sim):
    helps = help_texts(halvanectl, sim)
    known = set(re.findall(r"--[a-z][a-z0-9-]*", helps))
    for number, line in enumerate(GUIDE.read_text(encoding="utf-8").splitlines(), 1):
        for option in re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", line):
            if option not in known:
                fail(faults, f"{GUIDE.name} line {number}: option {option} is in no program's --help")


def command_lines(path):
    """The halvanectl lines of a document's code blocks, continuation lines joined, with their line numbers."""
    lines = path.read_text(encoding="utf-8").splitlines()
    found = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if re.match(r"^    halvanectl\b", line):
            start = i + 1
            command = line.strip()
            while command.endswith("\\") and i + 1 < len(lines):
                i += 1
                command = command[:-1].rstrip() + " " + lines[i].strip()
            found.append((start, command))
        i += 1
    return found


def make_files(folder):
    building = (ROOT / "docs" / "release" / "楼栋列表示例.csv").read_text(encoding="utf-8-sig")
    building = building.replace(EXAMPLE_NET, SIMULATED_NET)
    for name in ("楼栋列表.csv", "building.csv"):
        (folder / name).write_text("\ufeff" + building, encoding="utf-8")
    # A roster of the example building's cards: a resident of each unit and a card for the gates only.
    for name in ("cards.csv", "门禁卡名单.csv"):
        (folder / name).write_text("卡号,区,栋,单元,房号,持卡人\n20260001,01,01,01,0101,张三\n"
                                   "20260002,01,01,02,0201,李四\n20260003,,,,,保安\n", encoding="utf-8")
    for name, size in (("image.dd", 64 * 1024), ("netcfg.dat", 2048), ("net.dat", 2048)):
        (folder / name).write_bytes(bytes(i % 251 for i in range(size)))


def run_commands(faults, halvanectl, sim):
    work = Path(tempfile.mkdtemp(prefix="doc-check-"))
    env = dict(os.environ, XDG_STATE_HOME=str(work / "state"), HOME=str(work))
    simulator = subprocess.Popen([sim, "--hosts", SIM_HOSTS, "--log", str(work / "sim.log")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # Listening once a verify of the first terminal answers; bounded.
        deadline = time.monotonic() + 20
        while subprocess.run([halvanectl, "verify", "--ip", "127.0.0.1", "--no-progress"], cwd=work, env=env,
                             capture_output=True).returncode != 0:
            if simulator.poll() is not None or time.monotonic() > deadline:
                fail(faults, f"the simulated terminals did not start: {simulator.stderr.read() if simulator.stderr else ''}")
                return
            time.sleep(0.2)
        make_files(work)
        ran = 0
        for document in COMMAND_DOCS:
            for number, command in command_lines(document):
                where = f"{document.relative_to(ROOT)} line {number}"
                if any(pattern.search(command) for pattern in EXAMPLE_ONLY):
                    print(f"doc_check: {where}: not run, it names an example journal: {command}")
                    continue
                words = command.replace(EXAMPLE_NET, SIMULATED_NET).split()[1:]
                try:
                    result = subprocess.run([halvanectl, *words], cwd=work, env=env, capture_output=True, text=True,
                                            timeout=300, stdin=subprocess.DEVNULL)
                except subprocess.TimeoutExpired:
                    fail(faults, f"{where}: still running after 300 s: {command}")
                    continue
                ran += 1
                if result.returncode != 0:
                    said = (result.stderr or result.stdout).strip().splitlines()[-3:]
                    fail(faults, f"{where}: exits {result.returncode}: {command}\n    " + "\n    ".join(said))
        print(f"doc_check: {ran} command lines run against simulated terminals")
    finally:
        simulator.send_signal(signal.SIGTERM)
        try:
            simulator.wait(timeout=10)
        except subprocess.TimeoutExpired:
            simulator.kill()
            simulator.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--halvanectl", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    halvanectl, sim = os.path.abspath(args.halvanectl), os.path.abspath(args.sim)
    if not args.inside:
        # A namespace with only loopback: the examples' commands can reach nothing else.
        unshare = ["unshare", "--net"] if os.geteuid() == 0 else ["unshare", "--net", "--map-root-user"]
        inner = f"ip link set lo up && exec {sys.executable} {__file__} --inside --halvanectl {halvanectl} --sim {sim}"
        return subprocess.run([*unshare, "sh", "-c", inner]).returncode
    faults = []
    check_quotes(faults)
    check_options(faults, halvanectl, sim)
    run_commands(faults, halvanectl, sim)
    for text in faults:
        print(f"doc_check: {text}", file=sys.stderr)
    if faults:
        print(f"doc_check: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("doc_check: the guide and the READMEs hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
