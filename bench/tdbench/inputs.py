"""The build and the inputs: tokendump, the bench programs and the peers
built into one folder, and the generated inputs beside them."""

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

from .common import (CHECK_SIZES, GENINPUT, INPUTS, KINDS, MB, OUT, ROOT, SCALING, TYPICAL_SIZES, run,
                     stage)

BENCH_TARGETS = ["tokendump", "lexbench", "geninput", "streamfloor", "gather"]


def build(mode):
    """build installs the tools a mode needs, then builds everything into OUT."""
    stage(f"set-up and build into {OUT.relative_to(ROOT)}")
    needed = ["flex", "re2c", "time"]
    if mode != "check":
        needed += ["hyperfine", "valgrind", "strace"]
    run([ROOT / "scripts" / "install-deps", *needed], "installing the tools")
    run(["cmake", "-S", ROOT, "-B", OUT, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DTOKENDUMP_BENCH=ON", "-DTOKENDUMP_TESTS=OFF"], "configuring", stdout=subprocess.DEVNULL)
    run(["cmake", "--build", OUT, "--target", *BENCH_TARGETS], "building")
    run([ROOT / "bench" / "peers" / "build.sh", OUT / "peers"], "building the peers")


@dataclass
class Input:
    name: str
    kind: str                   # a geninput kind, or "" for a copied file
    megabytes: int = 0
    source: Path = None         # the file copied, for the others

    @property
    def folder(self):
        return INPUTS / self.name

    @property
    def path(self):
        # Each input is a folder holding its prueba.txt, the file tokendump
        # reads by default; the peers read it there too.
        return self.folder / "prueba.txt"

    def size(self):
        return self.path.stat().st_size


def generated(kind, megabytes):
    return Input(f"{kind}-{megabytes}MB", kind, megabytes)


def input_list(mode):
    """input_list is every input, in table order."""
    inputs = []
    if mode == "check":
        for kind in KINDS:
            inputs += [generated(kind, size) for size in CHECK_SIZES]
    else:
        inputs += [generated("typical", size) for size in TYPICAL_SIZES]
        for kind in KINDS[1:]:
            inputs += [generated(kind, size) for size in SCALING]
    inputs.append(Input("example", "", source=ROOT / "examples" / "prueba.txt"))
    # The golden cases bring the encodings and edge cases into the comparison.
    for case in sorted((ROOT / "tests" / "golden").glob("*.txt")):
        inputs.append(Input(f"golden-{case.stem}", "", source=case))
    inputs.append(Input("empty", "", source=Path(os.devnull)))
    return inputs


def make_input(item):
    item.folder.mkdir(parents=True, exist_ok=True)
    if item.kind:
        # Made again only when missing or older than the generator.
        if not item.path.exists() or item.path.stat().st_mtime < GENINPUT.stat().st_mtime:
            # Written aside first: a run stopped half-way leaves no short input.
            partial = item.path.with_suffix(".partial")
            with open(partial, "wb") as out:
                run([GENINPUT, item.kind, str(item.megabytes * MB), "1"], f"generating {item.name}", stdout=out)
            partial.replace(item.path)
    else:
        shutil.copyfile(item.source, item.path)


def make_inputs(mode, pool):
    stage("inputs")
    inputs = input_list(mode)
    list(pool.map(make_input, inputs))
    return inputs
