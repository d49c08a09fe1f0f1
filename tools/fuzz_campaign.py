#!/usr/bin/env python3
"""Runs every fuzz program of a build for a fixed time and prints, per program,
the executions, executions per second, coverage (edges and features), corpus
size and findings (inputs that crashed, leaked, timed out or ran out of
memory). New inputs go to <build>/tests/fuzz/found_<name>; findings to
<build>/tests/fuzz/artifacts_<name>/; each program's output to
<build>/tests/fuzz/log_<name>.txt. Exits 1 when any program found anything.

    fuzz_campaign.py --build build/test --seconds 300 [--only chd,tim] [--jobs 2]
"""
import argparse
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys

FINDING = re.compile(r"^(crash|leak|timeout|oom|slow-unit)-")


def run_one(prog, fuzz_dir, source_dir, seconds):
    name = prog.name[: -len("_fuzz")]
    found = fuzz_dir / f"found_{name}"
    artifacts = fuzz_dir / f"artifacts_{name}"
    found.mkdir(exist_ok=True)
    artifacts.mkdir(exist_ok=True)
    before = {p.name for p in artifacts.iterdir()}
    args = [str(prog), f"-max_total_time={seconds}", "-rss_limit_mb=2048", "-timeout=10",
            "-print_final_stats=1", f"-artifact_prefix={artifacts}/"]
    dict_file = source_dir / f"{name}.dict"
    if dict_file.exists():
        args.append(f"-dict={dict_file}")
    args += [str(found), str(source_dir / "corpus" / name)]
    # A finding stops that program's campaign early: its input is the one to
    # look at first.
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1", UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    # The program writes to a file, never a pipe: a program that logs on
    # every input would otherwise wait on the reader of a full pipe, which
    # the fuzzer's timeout takes for a hang. Its statistics are at the end.
    log = fuzz_dir / f"log_{name}.txt"
    with open(log, "wb") as sink:
        proc = subprocess.run(args, stdout=sink, stderr=subprocess.STDOUT, env=env)
    with open(log, "rb") as f:
        f.seek(max(0, log.stat().st_size - (1 << 20)))
        out = f.read().decode(errors="replace")
    execs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", out)
    per_sec = re.findall(r"stat::average_exec_per_sec:\s*(\d+)", out)
    cov = re.findall(r"\bcov: (\d+) ft: (\d+) corp: (\d+)", out)
    new = sorted(p.name for p in artifacts.iterdir() if p.name not in before and FINDING.match(p.name))
    return {
        "name": name,
        "execs": int(execs[-1]) if execs else 0,
        "per_sec": int(per_sec[-1]) if per_sec else 0,
        "cov": int(cov[-1][0]) if cov else 0,
        "ft": int(cov[-1][1]) if cov else 0,
        "corpus": int(cov[-1][2]) if cov else 0,
        "findings": new,
        "status": proc.returncode,
        "tail": "\n".join(out.splitlines()[-40:]),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/test")
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = ap.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    source_dir = root / "tests" / "fuzz"
    fuzz_dir = pathlib.Path(args.build).resolve() / "tests" / "fuzz"
    progs = sorted(p for p in fuzz_dir.glob("*_fuzz") if p.is_file() and os.access(p, os.X_OK))
    if args.only:
        wanted = set(args.only.split(","))
        progs = [p for p in progs if p.name[: -len("_fuzz")] in wanted]
    if not progs:
        print(f"no fuzz programs in {fuzz_dir}: build the test tree first", file=sys.stderr)
        return 2
    print(f"fuzzing {len(progs)} programs for {args.seconds} s each, {args.jobs} at a time", flush=True)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda p: run_one(p, fuzz_dir, source_dir, args.seconds), progs))
    print(f"{'target':<14}{'executions':>12}{'exec/s':>9}{'cov':>8}{'ft':>8}{'corpus':>8}  findings")
    bad = False
    for r in results:
        findings = ", ".join(r["findings"]) if r["findings"] else "none"
        if r["findings"] or r["status"] not in (0,):
            bad = True
        print(f"{r['name']:<14}{r['execs']:>12}{r['per_sec']:>9}{r['cov']:>8}{r['ft']:>8}{r['corpus']:>8}  {findings}")
    failed = [r for r in results if r["findings"] or r["status"] != 0]
    for r in failed:
        print(f"\n--- {r['name']} (exit {r['status']}) ---\n{r['tail']}")
    print(f"fuzz: {len(results) - len(failed)} passed, {len(failed)} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
