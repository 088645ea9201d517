#!/usr/bin/env python3
"""The shell completion made at build time, tried the way a shell uses it.

    completiontest.py --program PROGRAM --folder FOLDER --bash-completion FILE [--fish FISH] [--zsh ZSH]
    completiontest.py --help-text FILE --generate GENERATE.PY --bash-completion FILE ...

FOLDER holds the completion files made from PROGRAM's --help; or they are
made here from a help text that holds every form an option may take.
bash-completion's main script is what the bash completion builds on. bash
completes a table of partial command lines through the completion function,
as readline hands it the words; then every option the help lists, and the
values of every option whose description says "one of: ..." (or "one or
more of: ..."), must be offered. fish, when given, completes the same
lines; zsh, when given, only reads its file (it completes only at an
interactive prompt); shellcheck, when given, checks the bash file.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Each case: the command line up to the cursor, and what completes it.
# The folder it runs in holds prueba.txt, prueba2.txt, notes/ and --odd.txt.
CASES = [
    ("tokendump --form", ["--format"]),
    ("tokendump --format ", ["html", "json", "table", "text"]),
    ("tokendump -f j", ["json"]),
    ("tokendump --format=h", ["html"]),
    ("tokendump pru", ["prueba.txt", "prueba2.txt"]),
    ("tokendump -f json no", ["notes"]),
    ("tokendump -- --o", ["--odd.txt"]),
]

# The forms of tests/completionforms.txt that the program may not have yet.
FORM_CASES = [
    ("tokendump --color ", ["--odd.txt", "notes", "prueba.txt", "prueba2.txt"]),  # WHEN only after "="
    ("tokendump --color=al", ["always"]),
    ("tokendump --only number,w", ["number,white-space"]),
    ("tokendump --jobs ", []),  # a number: nothing to offer
    ("tokendump --timeout=", []),
    ("tokendump --against pru", ["prueba.txt", "prueba2.txt"]),
]

# bash's side: the completion function run on the words of one line, the
# way readline splits them (at blanks, and around "="), printing what it
# offers one a line.
BASH_DRIVER = r"""
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
source "$1"
source "$2"
COMP_LINE=$3
shift 3
COMP_WORDS=("$@")
COMP_CWORD=$(( $# - 1 ))
COMP_POINT=${#COMP_LINE}
COMPREPLY=()
_tokendump tokendump "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
if [ ${#COMPREPLY[@]} -gt 0 ]; then printf '%s\n' "${COMPREPLY[@]}"; fi
"""


def readline_words(line):
    words = []
    for word in line.split(" "):
        words += [part for part in re.split(r"(=)", word) if part]
    if line.endswith(" "):
        words.append("")
    return words


def run(command, folder):
    result = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}): {result.stderr}")
    return sorted(word.strip() for word in result.stdout.splitlines() if word.strip())


def bash(bash_completion, completion, line, folder):
    return run(["bash", "--norc", "--noprofile", "-c", BASH_DRIVER, "bash", bash_completion, completion,
                line, *readline_words(line)], folder)


def fish(program, completion, line, folder):
    script = f"source {completion}; complete -C {quote(line)}"
    got = []
    for word in run([program, "--no-config", "-c", script], folder):
        # fish adds a candidate's description after a tab, a slash after a
        # folder, and gives the whole word after "--name=".
        word = word.split("\t")[0].rstrip("/")
        if "=" in line.split(" ")[-1]:
            word = word.partition("=")[2]
        got.append(word)
    # Where bash offers options only, fish offers the files that start
    # with a dash too, and "--name=" beside an option whose value may follow.
    if line.endswith(" -"):
        got = [word for word in got if not os.path.exists(os.path.join(folder, word))
               and not word.endswith("=")]
    return sorted(got)


def quote(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def help_options(text):
    """The options the help text lists: for each name, the fixed values its
    description gives, whether the value comes only after "=", and whether
    it is a list."""
    options = {}
    for block in re.split(r"\n(?= {1,8}-)", text):
        first, _, rest = block.partition("\n")
        match = re.match(r" {1,8}(-\S.*?)(?:  |$)", first)
        if not match:
            continue
        names = re.findall(r"--?[A-Za-z0-9][A-Za-z0-9-]*", match.group(1))
        description = " ".join((first[match.end():] + " " + rest.split("\n\n")[0]).split())
        fixed = re.search(r"(one (?:or more )?of): ([^.;()]*[^.;() ])", description)
        values = sorted(re.split(r", | or ", fixed.group(2))) if fixed else []
        for name in names:
            options[name] = (values, "[=" in match.group(1), bool(fixed) and fixed.group(1) != "one of")
    if not options:
        raise AssertionError(f"no option in the help:\n{text}")
    return options


def value_cases(options):
    """What --help promises: "-" offers every option, and each option with
    fixed values offers them, a list's after a comma too."""
    cases = [("tokendump -", sorted(options))]
    for name, (values, optional, many) in options.items():
        if not values or (optional and not name.startswith("--")):
            continue
        line = f"tokendump {name}{'=' if optional else ' '}"
        cases.append((line, values))
        if many:
            cases.append((line + values[0] + ",", sorted(f"{values[0]},{value}" for value in values)))
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", help="the program whose --help the completion was made from")
    parser.add_argument("--help-text", help="a help text to make the completion from first")
    parser.add_argument("--generate", help="completion/generate.py, with --help-text")
    parser.add_argument("--folder", help="the completion files made from --program")
    parser.add_argument("--bash-completion", required=True)
    parser.add_argument("--fish")
    parser.add_argument("--zsh")
    parser.add_argument("--shellcheck")
    arguments = parser.parse_args()
    failures = []

    with tempfile.TemporaryDirectory() as work:
        if arguments.help_text:
            with open(arguments.help_text, encoding="utf-8") as file:
                text = file.read()
            folder = os.path.join(work, "completion")
            subprocess.run([sys.executable, arguments.generate, "--help-text", arguments.help_text, folder],
                           check=True)
        else:
            environment = {key: value for key, value in os.environ.items() if key != "QT_QPA_PLATFORM"}
            text = subprocess.run([arguments.program, "--help"], capture_output=True, text=True,
                                  env=environment, check=True).stdout
            folder = arguments.folder
        files = os.path.join(work, "files")
        os.mkdir(files)
        for name in ("prueba.txt", "prueba2.txt", "--odd.txt"):
            open(os.path.join(files, name), "w").close()
        os.mkdir(os.path.join(files, "notes"))

        options = help_options(text)
        cases = CASES + (FORM_CASES if arguments.help_text else []) + value_cases(options)
        bash_file = os.path.join(folder, "tokendump")
        shells = [("bash", lambda line: bash(arguments.bash_completion, bash_file, line, files))]
        if arguments.fish:
            fish_file = os.path.join(folder, "tokendump.fish")
            shells.append(("fish", lambda line: fish(arguments.fish, fish_file, line, files)))
        for shell, complete in shells:
            for line, expected in cases:
                got = complete(line)
                if got != expected:
                    failures.append(f"{shell}: '{line}' completes to {got}, not {expected}")

        if arguments.shellcheck:
            result = subprocess.run([arguments.shellcheck, "--shell=bash", bash_file],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"shellcheck finds faults in the bash completion:\n{result.stdout}")

        if arguments.zsh:
            result = subprocess.run([arguments.zsh, "-n", os.path.join(folder, "_tokendump")],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                failures.append(f"zsh cannot read _tokendump: {result.stderr}")

    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    print(f"every case completes as it should; the options: {' '.join(sorted(options))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
