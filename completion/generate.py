#!/usr/bin/env python3
"""Writes tokendump's shell completion for bash, zsh and fish from the
program's own --help, so that the completion knows every option the program
has and cannot drift from it.

    generate.py PROGRAM FOLDER
    generate.py --help-text FILE FOLDER

writes FOLDER/tokendump (bash), FOLDER/_tokendump (zsh) and
FOLDER/tokendump.fish, from PROGRAM's --help or from a help text in FILE (the
completion test tries the forms that --help may take that way). What the
help says is all it reads:

- an option line is indented and starts with a dash: its names, separated by
  ", ", stand before the first run of two spaces, its description after it
  and on the lines below that are indented further;
- a name followed by " <VALUE>", " VALUE" or "=VALUE" takes a value; by
  "[=VALUE]", a value only after "=" in the same word;
- a description that says "one of: a, b, c" gives the values the option
  takes; "one or more of: a, b, c" a list of them separated by commas. Any
  value whose name says it is a path (FILE, DIR, FOLDER, PATH, PROGRAM, or
  a name that ends in one of them after "_") is completed as a file name,
  as are the arguments; any other value (N, SECONDS...) is not completed.
"""

import dataclasses
import os
import re
import subprocess
import sys

PROGRAM = "tokendump"
HEADER = "Made from `tokendump --help` when the program was built: do not edit."

OPTION_LINE = re.compile(r"^ {1,8}(-\S.*)$")
# One name and what follows it: " <VALUE>", " VALUE", "=VALUE" or "[=VALUE]".
NAME = re.compile(r"^(--?[A-Za-z0-9][A-Za-z0-9-]*)(\[=[^\]]+\]|=\S+| <[^>]+>| [A-Z][A-Z0-9_]*)?$")
# A value may hold a dot, but the full stop after the last is the sentence's.
VALUE_WORD = r"[A-Za-z0-9_+-]+(?:\.[A-Za-z0-9_+-]+)*"
FIXED = re.compile(r"\b(one or more of|one of): (" + VALUE_WORD + r"(?:(?:, | or )" + VALUE_WORD + r")*)")


@dataclasses.dataclass
class Option:
    names: list                 # "-f", "--format", in the order --help gives
    description: str            # the whole description, on one line
    value: str = ""             # the value's name, "" for none
    optional: bool = False      # the value only as "--name=VALUE"
    values: list = dataclasses.field(default_factory=list)  # fixed values, if any
    many: bool = False          # a list of values separated by commas

    @property
    def takes_path(self):
        return re.fullmatch(r"(?:[A-Z0-9_]*_)?(?:FILE|DIR|FOLDER|PATH|PROGRAM)S?", self.value) is not None

    @property
    def summary(self):
        """The description's first sentence, without its full stop."""
        return re.split(r"(?<=[a-z0-9)])\. ", self.description, maxsplit=1)[0].rstrip(".")


def parse_help(text):
    options = []
    current = None
    for line in text.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            names, _, description = match.group(1).partition("  ")
            current = Option(names=[], description=description.strip())
            for part in names.strip().split(", "):
                name = NAME.match(part)
                if not name:
                    raise SystemExit(f"generate.py: cannot read the option '{part}' in: {line}")
                current.names.append(name.group(1))
                if name.group(2):
                    form = name.group(2)
                    current.optional = form.startswith("[")
                    current.value = form.strip(" []=<>")
            options.append(current)
        elif current and line.startswith("    ") and line.strip():
            current.description = (current.description + " " + line.strip()).strip()
        else:
            current = None
    if not options:
        raise SystemExit(f"generate.py: no option in the --help of {PROGRAM}:\n{text}")
    for option in options:
        fixed = FIXED.search(option.description)
        if fixed and option.value:
            option.many = fixed.group(1) == "one or more of"
            option.values = re.split(r", | or ", fixed.group(2))
    return options


def quote(text):
    """text in single quotes, for any of the three shells."""
    return "'" + text.replace("'", "'\\''") + "'"


def bash(options):
    arms = []
    for option in options:
        if not option.value:
            continue
        pattern = " | ".join(option.names)
        if option.values and option.many:
            action = ['local prefix=""',
                      '[[ $cur == *,* ]] && prefix=${cur%,*},',
                      f'mapfile -t COMPREPLY < <(compgen -P "$prefix" -W {quote(" ".join(option.values))} '
                      '-- "${cur##*,}")']
        elif option.values:
            action = [f'mapfile -t COMPREPLY < <(compgen -W {quote(" ".join(option.values))} -- "$cur")']
        elif option.takes_path:
            action = ["_filedir"]
        else:
            action = []
        if option.optional:
            # "--name VALUE" is the option, then an argument of its own.
            body = ["if [[ $split == true ]]; then", *("    " + a for a in action), "    return", "fi"]
        else:
            body = [*action, "return"]
        arms.append(f"        {pattern})\n" + "".join(f"            {b}\n" for b in body) + "            ;;\n")
    names = " ".join(name for option in options for name in option.names)
    return f"""# bash completion for {PROGRAM}                           -*- shell-script -*-
# {HEADER}

_{PROGRAM}()
{{
    local cur prev words cword split
    _init_completion -s || return

    # After "--" every word is a file.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${{words[i]}} == -- ]]; then
            _filedir
            return
        fi
    done

    case $prev in
{"".join(arms)}    esac
    [[ $split == true ]] && return

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W {quote(names)} -- "$cur")
        return
    fi
    _filedir
}} &&
    complete -F _{PROGRAM} {PROGRAM}

# ex: filetype=sh
"""


def zsh_escape(text):
    return re.sub(r"([\\\[\]:])", r"\\\1", text)


def zsh(options):
    specs = []
    for option in options:
        exclusion = "(" + " ".join(option.names) + ")"
        description = "[" + zsh_escape(option.summary) + "]"
        if option.values and option.many:
            action = "_sequence compadd - " + " ".join(option.values)
        elif option.values:
            action = "(" + " ".join(option.values) + ")"
        elif option.takes_path:
            action = "_files"
        else:
            action = " "
        for name in option.names:
            if not option.value:
                form = name
            elif option.optional:
                form = f"{name}=-"
            elif name.startswith("--"):
                form = f"{name}="
            else:
                form = f"{name}+"
            if option.value:
                colons = "::" if option.optional else ":"
                description_and_value = f"{description}{colons}{zsh_escape(option.value)}:{action}"
            else:
                description_and_value = description
            specs.append(quote(exclusion + form + description_and_value))
    specs.append(quote("*:FILE:_files"))
    lines = " \\\n  ".join(specs)
    return f"""#compdef {PROGRAM}
# {HEADER}

_arguments -s -S \\
  {lines}
"""


def fish(options):
    lines = [f"# {HEADER}", ""]
    for option in options:
        words = ["complete", "-c", PROGRAM]
        for name in option.names:
            words += ["-l", name[2:]] if name.startswith("--") else ["-s", name[1:]]
        # -x: the value is the next word, and no file; -f alone: the value
        # only after "=", the next word being an argument as ever.
        takes = "-f" if option.optional else "-x"
        if option.values and option.many:
            listing = ",".join(option.values)
            words += [takes, "-a", quote(f'(__fish_complete_list , "string split , {listing}")')]
        elif option.values:
            words += [takes, "-a", quote(" ".join(option.values))]
        elif option.takes_path:
            words += ["-r", "-F"]
        elif option.value:
            words += [takes]
        words += ["-d", quote(option.summary)]
        lines.append(" ".join(words))
    return "\n".join(lines) + "\n"


def help_text(program):
    # The program starts the toolkit before it reads its options: left to
    # itself it picks its headless platform, whatever display is around.
    environment = {key: value for key, value in os.environ.items() if key != "QT_QPA_PLATFORM"}
    result = subprocess.run([program, "--help"], capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        raise SystemExit(f"generate.py: {program} --help failed with status {result.returncode}: {result.stderr}")
    return result.stdout


def main():
    arguments = sys.argv[1:]
    if len(arguments) == 3 and arguments[0] == "--help-text":
        with open(arguments[1], encoding="utf-8") as file:
            text = file.read()
    elif len(arguments) == 2:
        text = help_text(arguments[0])
    else:
        raise SystemExit("usage: generate.py PROGRAM FOLDER, or generate.py --help-text FILE FOLDER")
    folder = arguments[-1]
    options = parse_help(text)
    os.makedirs(folder, exist_ok=True)
    for name, write in ((PROGRAM, bash), ("_" + PROGRAM, zsh), (PROGRAM + ".fish", fish)):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
            file.write(write(options))


if __name__ == "__main__":
    main()
