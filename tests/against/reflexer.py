#!/usr/bin/env python3
"""A second lexer for the differential tests, written apart from the
program's: it reads a file as the program reads it and prints the same
token dump. With --bug NAME it is wrong on exactly one thing, as a lexer
written by hand often is.

    reflexer.py [--bug NAME] [FILE]     # FILE defaults to prueba.txt
"""
import os
import signal
import sys

NAMES = {0: "LEX ERROR", 100: "NUMBER", 101: "ADD", 102: "SUB", 103: "MUL", 104: "DIV", 105: "WHITE SPACE"}
OPERATORS = {"+": 101, "-": 102, "*": 103, "/": 104}
SPACES = set("\t\n\v\f \x85\xa0")

# Each bug and what it gets wrong.
BUGS = {
    "keep-cr": "carriage returns are kept, as whitespace",
    "no-latin1-space": "U+0085 and U+00A0 are no whitespace",
    "cut-numbers": "a number is cut after 10 digits",
    "exit-on-operator": "a '/' stops the lexer with status 3",
    "hang": "a form feed makes it loop for ever",
    "stray-line": "a debugging line after each run of blanks with a tab",
    "tab-column": "a tab moves the column on by 4, not 1",
    "crash-on-star": "a '*' kills it with SIGSEGV",
}

MARKS = [  # the longest first among those that share a start
    (b"\x00\x00\xfe\xff", "utf-32-be"),
    (b"\xff\xfe\x00\x00", "utf-32-le"),
    (b"\xef\xbb\xbf", "utf-8"),
    (b"\xfe\xff", "utf-16-be"),
    (b"\xff\xfe", "utf-16-le"),
]


def utf8_units(data):
    """UTF-16 code units of UTF-8 bytes; each byte that starts no valid
    character is one U+FFFD, and decoding goes on at the next byte."""
    i = 0
    while i < len(data):
        b = data[i]
        if b < 0x80:
            yield b
            i += 1
            continue
        need = 1 if 0xC2 <= b <= 0xDF else 2 if 0xE0 <= b <= 0xEF else 3 if 0xF0 <= b <= 0xF4 else 0
        tail = data[i + 1:i + 1 + need]
        cp = None
        if need and len(tail) == need and all(0x80 <= t <= 0xBF for t in tail):
            cp = b & (0x3F >> need)
            for t in tail:
                cp = cp << 6 | (t & 0x3F)
            least = {1: 0x80, 2: 0x800, 3: 0x10000}[need]
            if cp < least or 0xD800 <= cp <= 0xDFFF or cp > 0x10FFFF:
                cp = None
        if cp is None:
            yield 0xFFFD
            i += 1
        elif cp > 0xFFFF:
            yield 0xD800 + ((cp - 0x10000) >> 10)
            yield 0xDC00 + ((cp - 0x10000) & 0x3FF)
            i += 1 + need
        else:
            yield cp
            i += 1 + need


def wide_units(data, size, big):
    """UTF-16 code units of UTF-16 or UTF-32 bytes; a unit cut off by the
    end, and a value beyond U+10FFFF, are each one U+FFFD."""
    whole = len(data) - len(data) % size
    for i in range(0, whole, size):
        value = int.from_bytes(data[i:i + size], "big" if big else "little")
        if value > 0x10FFFF:
            yield 0xFFFD
        elif value > 0xFFFF:
            yield 0xD800 + ((value - 0x10000) >> 10)
            yield 0xDC00 + ((value - 0x10000) & 0x3FF)
        else:
            yield value
    if whole < len(data):
        yield 0xFFFD


def text_of(data, bug):
    """The characters the lexer sees: decoded, each unit above U+00FF a
    '?', carriage returns dropped, up to the first NUL."""
    units = None
    for mark, name in MARKS:
        if data.startswith(mark):
            rest = data[len(mark):]
            if name == "utf-8":
                units = utf8_units(rest)
            else:
                units = wide_units(rest, 4 if "32" in name else 2, name.endswith("be"))
            break
    if units is None:
        units = utf8_units(data)
    out = []
    for unit in units:
        if unit == 0:
            break
        if unit == 0x0D and bug != "keep-cr":
            continue
        out.append(chr(unit) if unit <= 0xFF else "?")
    return "".join(out)


def tokens(text, bug):
    spaces = SPACES | {"\r"} if bug == "keep-cr" else SPACES - {"\x85", "\xa0"} if bug == "no-latin1-space" else SPACES
    i = 0
    while i < len(text):
        c = text[i]
        j = i + 1
        if "0" <= c <= "9":
            while j < len(text) and "0" <= text[j] <= "9" and not (bug == "cut-numbers" and j - i == 10):
                j += 1
            yield 100, text[i:j]
        elif c in OPERATORS:
            yield OPERATORS[c], c
        elif c in spaces:
            while j < len(text) and text[j] in spaces:
                j += 1
            yield 105, text[i:j]
        else:
            yield 0, c
        i = j


def main(argv):
    bug = None
    if len(argv) >= 2 and argv[0] == "--bug":
        bug = argv[1]
        argv = argv[2:]
        if bug not in BUGS:
            sys.exit("reflexer.py: no bug named " + bug)
    path = argv[0] if argv else "prueba.txt"
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        sys.exit("reflexer.py: %s: %s" % (path, e.strerror))
    out = sys.stdout.buffer
    line, column = 1, 1
    for code, lexeme in tokens(text_of(data, bug), bug):
        if bug == "exit-on-operator" and code == 104:
            out.flush()
            sys.stderr.write("reflexer.py: line %d: cannot divide yet\n" % line)
            sys.exit(3)
        if bug == "crash-on-star" and code == 103:
            out.flush()
            os.kill(os.getpid(), signal.SIGSEGV)
        if bug == "hang" and "\f" in lexeme:
            while True:
                pass
        out.write(("TOKEN [%d]\t NAME[%s]\tLINE NUMBER[%d]\tCHAR NUMBER [%d]\t Lexeme[%s]\n"
                   % (code, NAMES[code], line, column, lexeme)).encode("utf-8"))
        if bug == "stray-line" and code == 105 and "\t" in lexeme:
            out.write(b"saw a tab\n")
        for c in lexeme:
            if c == "\n":
                line, column = line + 1, 1
            else:
                column += 4 if c == "\t" and bug == "tab-column" else 1


if __name__ == "__main__":
    main(sys.argv[1:])
