"""The measurement groups, in the order they run, and one run of some of
them. Each group writes its own sections of results.json."""

from . import modes
from .common import note, now, stage
from .measurements import (Group, callgrind_jobs, measure_core, measure_dump, measure_pipe, memory_jobs,
                           tool_versions)

GROUPS = [
    Group("instructions", [("instructions",)], jobs=callgrind_jobs,
          what="instruction counts (callgrind)"),
    Group("memory", [("peak_memory_kib",)], jobs=memory_jobs, what="peak memory (GNU time)"),
    Group("dump", [("hyperfine", "dump")], measure=measure_dump, what="wall time of the whole dump (hyperfine)"),
    Group("pipe", [("hyperfine", "pipe")], measure=measure_pipe,
          what="reading a pipe against reading the file (hyperfine)"),
    Group("core", [("lexbench_seconds",), ("hyperfine", "core")], measure=measure_core,
          what="core lexing: the Lexer library against the peers' count-only modes"),
    Group("longtoken", [("long_token",)], jobs=modes.long_token_jobs,
          what="peak memory of one long token in every format"),
    Group("output", [("output",)], jobs=modes.output_jobs, measure=modes.measure_output,
          what="output in blocks: into a file, through pipes, the writes (strace), start-up"),
    Group("fastcore", [("fast_core",)], jobs=modes.fast_core_jobs, measure=modes.measure_fast_core,
          what="core lexing through the fast accessors"),
    Group("reading", [("reading",)], jobs=modes.reading_jobs, measure=modes.measure_reading,
          what="the table format and the counts"),
    Group("testmode", [("test_mode",)], measure=modes.measure_test_mode,
          what="the test mode: a corpus of small cases and one large case"),
    Group("differential", [("differential",)], measure=modes.measure_differential,
          what="the differential mode: random cases against the flex peer, and shrinking"),
    Group("hardening", [("hardening",)], jobs=modes.hardening_jobs, measure=modes.measure_hardening,
          what="the hardening flags' cost"),
]
GROUP_NAMES = [group.name for group in GROUPS]
# The groups that need each feature a build may lack.
FEATURE_GROUPS = {
    "table": ["longtoken", "output", "reading"],
    "count": ["reading"],
    "line-buffered": ["dump"],
    "test": ["testmode"],
    "against": ["differential"],
    "fast": ["fastcore"],
    "harden": ["hardening"],
}


def fresh_results(inputs, peers):
    """fresh_results is results.json's frame, before any group."""
    return {
        "date": now(),
        "machine": tool_versions(),
        "peers": peers,
        "inputs": inputs,
        "measured": {},
        "unsupported": {},
        "instructions": {},
        "peak_memory_kib": {},
        "lexbench_seconds": {},
        "hyperfine": {"dump": {}, "core": {}, "pipe": {}},
    }


def measure(session, names):
    """measure runs the groups named, side-by-side jobs first, into the
    session's results; each group's sections are made anew. What the build
    lacks is a failure of the run, named once."""
    groups = [group for group in GROUPS if group.name in names]
    for group in groups:
        for keys in group.sections:
            section = session.results
            for key in keys[:-1]:
                section = section.setdefault(key, {})
            section[keys[-1]] = {}
        session.results.setdefault("measured", {})[group.name] = now()
    side_by_side = [group for group in groups if group.jobs]
    if side_by_side:
        stage("side by side, the groups " + ", ".join(group.name for group in side_by_side)
              + " (callgrind, GNU time, strace)")
        jobs = [job for group in side_by_side for job in session.attempt(group.jobs, session) or []
                if session.wanted(job.command)]
        jobs.sort(key=lambda job: not job.first)
        futures = [(job, session.pool.submit(session.attempt, job.what, job.name, job.command)) for job in jobs]
        for job, future in futures:
            session.record(future.result(), *job.keys)
    for group in groups:
        if group.measure:
            stage(group.what)
            try:
                group.measure(session)
            except modes.Unsupported as error:
                note(f"not measured: {error}")
            except modes.Failure as error:
                session.failures.append(f"{group.name}: {error}")
                note(f"FAILED: {group.name}: {error}")
    for feature, reason in session.results["unsupported"].items():
        if set(FEATURE_GROUPS[feature]) & set(names):
            session.failures.append(f"not measured: {reason}")
