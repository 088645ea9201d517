#!/usr/bin/env python3
"""The README's table of installed paths against what is installed.

    installtable.py README --install BUILD --cmake CMAKE --prefix DIR --libdir LIBDIR --config CONFIG
                    --library static|shared [--absent PATH]...
    installtable.py README --deb PACKAGE=FILE... --libdir LIBDIR --library static|shared

The first form installs the build folder BUILD into DIR and compares the
table with the install_manifest.txt it writes; the second compares it with
the files of each Debian package, which must be the rows that name that
package. In the table `lib/` stands for the
library folder (LIBDIR), and tokendumpTargets-release.cmake for the build
type's file (CONFIG); a row that says "(a static build)" or "(a shared
build)" holds only for a library of that kind. Each --absent PATH is a row
the build leaves out (its manual page or completion without their tools).
Every installed file must be in the table and every row of it installed.
"""

import argparse
import os
import re
import subprocess
import sys

HEADER = "| Path under `DIR` | Package | What |"


def table_rows(readme, libdir, config, library):
    """(path, package) for each path of the table that holds for the build."""
    with open(readme, encoding="utf-8") as file:
        lines = file.read().splitlines()
    if HEADER not in lines:
        raise SystemExit(f"installtable.py: no table '{HEADER}' in {readme}")
    rows = []
    for line in lines[lines.index(HEADER) + 2:]:
        if not line.startswith("|"):
            break
        paths, package, what = [cell.strip() for cell in line.strip("|").split("|")]
        kind = re.search(r"\(a (static|shared) build\)", what)
        if kind and kind.group(1) != library:
            continue
        for path in re.findall(r"`([^`]+)`", paths):
            path = re.sub(r"^lib/", libdir.rstrip("/") + "/", path)
            path = path.replace("tokendumpTargets-release.cmake", f"tokendumpTargets-{config.lower()}.cmake")
            rows.append((path, package))
    return rows


def compare(what, table, installed):
    failures = [f"{what} installs {path}, which the README's table does not name"
                for path in sorted(installed - table)]
    failures += [f"the README's table names {path}, which {what} does not install"
                 for path in sorted(table - installed)]
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("readme")
    parser.add_argument("--install", metavar="BUILD")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--prefix")
    parser.add_argument("--config", default="Release")
    parser.add_argument("--libdir", required=True)
    parser.add_argument("--library", choices=["static", "shared"], required=True)
    parser.add_argument("--absent", action="append", default=[])
    parser.add_argument("--deb", action="append", default=[], metavar="PACKAGE=FILE")
    arguments = parser.parse_args()

    rows = table_rows(arguments.readme, arguments.libdir, arguments.config, arguments.library)
    failures = []
    if arguments.install:
        subprocess.run([arguments.cmake, "--install", arguments.install, "--config", arguments.config,
                        "--prefix", arguments.prefix], check=True, stdout=subprocess.DEVNULL)
        with open(f"{arguments.install}/install_manifest.txt", encoding="utf-8") as file:
            manifest = [line for line in file.read().splitlines() if line]
        prefix = os.path.abspath(arguments.prefix) + "/"
        outside = [path for path in manifest if not path.startswith(prefix)]
        if outside:
            failures.append(f"installed outside {prefix}: {' '.join(outside)}")
        installed = {path[len(prefix):] for path in manifest if path.startswith(prefix)}
        table = {path for path, _ in rows} - set(arguments.absent)
        failures += compare("cmake --install", table, installed)
    for deb in arguments.deb:
        package, _, file = deb.partition("=")
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", file], capture_output=True, check=True).stdout
        names = subprocess.run(["tar", "-t", "-v", "-f", "-"], input=listing, capture_output=True,
                               check=True).stdout.decode().splitlines()
        # Files and links; not the folders (mode starting with "d").
        installed = {re.sub(r"^\./usr/", "", line.split()[5]) for line in names if not line.startswith("d")}
        table = {path for path, owner in rows if owner == package}
        failures += compare(f"the package {package}", table, installed)

    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    print("the README's table names every installed file, and each of its files is installed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
