"""The stages in order, and the command line."""

import argparse
import concurrent.futures
import json
import sys

from .checks import run_checks
from .common import OUT, PEERS, RESULTS_JSON, RESULTS_MD, ROOT, Failure, jobs_max, note, stage
from .commands import LINE_BUFFERED
from .groups import GROUP_NAMES, fresh_results, measure
from .inputs import build, make_inputs
from .measurements import Session
from .modes import build_unhardened, probe_features, probe_harden
from .report import write_report


def load_results():
    if not RESULTS_JSON.exists():
        raise Failure(f"no {RESULTS_JSON.relative_to(ROOT)}: run bench/run first")
    return json.loads(RESULTS_JSON.read_text())


def report_only():
    write_report(load_results())
    note(f"report: wrote {RESULTS_MD.relative_to(ROOT)} from {RESULTS_JSON.relative_to(ROOT)}")
    return 0


def group_list(text):
    names = [name.strip() for name in text.split(",") if name.strip()]
    unknown = [name for name in names if name not in GROUP_NAMES]
    if unknown or not names:
        raise argparse.ArgumentTypeError(f"no group {', '.join(unknown) or repr(text)}; "
                                         f"the groups: {', '.join(GROUP_NAMES)}")
    return names


def checked_session(inputs, checks, excluded, pool):
    """checked_session: a new session on the checks' figures, without what failed them."""
    excluded.discard(None)
    for name in sorted(excluded):
        note(f"check: {name} failed a check, and is left out of the measurements")
    figures = {item.name: {"bytes": checks[item.name].bytes, "tokens": checks[item.name].tokens,
                           "chars": checks[item.name].chars, "dump_bytes": checks[item.name].dump_bytes}
               for item in inputs}
    peers = [peer for peer in PEERS if peer not in excluded]
    return Session(figures, peers, excluded, pool, fresh_results(figures, peers))


def later_session(previous, pool):
    """later_session: a session that adds to the results of a run before,
    on its inputs' figures and the peers that passed its checks."""
    peers = previous["peers"]
    return Session(previous["inputs"], peers, {peer for peer in PEERS if peer not in peers}, pool, previous)


def measure_and_report(mode, groups):
    """measure_and_report runs the stages of a full run, or of --check, or
    of --only GROUPS (which leaves the checks to the others); the status."""
    previous = load_results() if groups else None
    groups = groups or GROUP_NAMES
    build(mode)
    if mode != "check" and "hardening" in groups and probe_harden() is None:
        build_unhardened()
    jobs = jobs_max()
    check_failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        inputs = make_inputs(mode, pool)
        # What this build can do decides what is checked and measured.
        unsupported = probe_features()
        for reason in unsupported.values():
            note(f"note: {reason}")
        extra = [command for command in (LINE_BUFFERED,) if command.owner not in unsupported]
        if previous is None:
            checks, check_failures, excluded = run_checks(inputs, pool, jobs, extra, "count" not in unsupported)
            if mode == "check":
                return 1 if check_failures else 0
            session = checked_session(inputs, checks, excluded, pool)
        else:
            session = later_session(previous, pool)
        session.results["unsupported"] = unsupported
        measure(session, groups)
    failures = session.failures
    RESULTS_JSON.write_text(json.dumps(session.results, indent=1) + "\n")
    stage("report")
    try:
        write_report(session.results)
        sys.stdout.write(RESULTS_MD.read_text())
    except Failure as error:
        failures.append(f"{RESULTS_MD.relative_to(ROOT)} left as it was: {error}")
    if check_failures:
        failures.insert(0, f"{len(check_failures)} check(s) failed, as shown above")
    if failures:
        raise Failure("\n  ".join(["the run failed:"] + failures))
    return 0


def main(doc):
    parser = argparse.ArgumentParser(prog="bench/run", description=doc.split("\n\n")[0])
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--check", action="store_const", dest="mode", const="check",
                       help="only check the peers and the program's ways in and out")
    modes.add_argument("--report", action="store_const", dest="mode", const="report",
                       help=f"only rewrite bench/RESULTS.md from {OUT.name}/{RESULTS_JSON.name}")
    modes.add_argument("--only", metavar="GROUP[,GROUP]", type=group_list,
                       help=f"measure only these groups into {OUT.name}/{RESULTS_JSON.name}, keeping the "
                            f"others' figures, then report; the groups: {', '.join(GROUP_NAMES)}")
    options = parser.parse_args()
    try:
        if options.mode == "report":
            return report_only()
        return measure_and_report(options.mode or "full", options.only)
    except Failure as error:
        print(f"bench/run: {error}", file=sys.stderr)
        return 1
