#!/usr/bin/env python3
"""A first try at a lexer of one's own, for the README's session "Finding
the bugs of your own lexer": it reads the file it is given and prints the
token lines tokendump prints, but it has three bugs of the kind a lexer
written by hand often has. Each is marked; the README's session finds
them one by one, and mends each by deleting the line that has its mark.

    lexer.py FILE
"""
import codecs
import sys

NAMES = {0: "LEX ERROR", 100: "NUMBER", 101: "ADD", 102: "SUB", 103: "MUL", 104: "DIV", 105: "WHITE SPACE"}
KINDS = {"+": 101, "-": 102, "*": 103, "/": 104}
SPACE = "\t\n\v\f \x85\xa0"


def one_unit(error):
    # Each bad byte (UTF-8) or code unit (UTF-16, UTF-32) is one U+FFFD.
    unit = 1 if error.encoding == "utf-8" else 2 if "16" in error.encoding else 4
    return "\ufffd", min(error.start + unit, len(error.object))


codecs.register_error("one-unit", one_unit)


def read_text(path):
    data = open(path, "rb").read()
    encoding = "utf-8"
    for mark, name in ((codecs.BOM_UTF32_BE, "utf-32-be"), (codecs.BOM_UTF32_LE, "utf-32-le"),
                       (codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_BE, "utf-16-be"),
                       (codecs.BOM_UTF16_LE, "utf-16-le")):
        if data.startswith(mark):
            data, encoding = data[len(mark):], name
            break
    text = data.decode(encoding, "one-unit").split("\0")[0].replace("\r", "")
    # Characters past U+00FF become '?', two for one past U+FFFF.
    return "".join(c if c <= "\xff" else "??" if c > "\uffff" else "?" for c in text)


def main(path):
    text = read_text(path)
    out = sys.stdout.buffer
    line, column, i = 1, 1, 0
    while i < len(text):
        j = i + 1
        if text[i].isdecimal() and text[i] < "\x80":
            while j < len(text) and text[j].isdecimal() and text[j] < "\x80":
                j += 1
            if j == len(text): break  # bug 1: the last number of the text is lost
            code = 100
        elif text[i] in KINDS:
            code = KINDS[text[i]]
        elif text[i] in SPACE:
            while j < len(text) and text[j] in SPACE:
                j += 1
            code = 105
        else:
            code = 0
        lexeme = text[i:j]
        if code == 100: lexeme = lexeme.lstrip("0") or "0"  # bug 2: leading zeros are dropped
        out.write(("TOKEN [%d]\t NAME[%s]\tLINE NUMBER[%d]\tCHAR NUMBER [%d]\t Lexeme[%s]\n"
                   % (code, NAMES[code], line, column, lexeme)).encode("utf-8"))
        for c in text[i:j]:
            if c == "\n":
                line, column = line + 1, 1
            elif c == "\t": column = (column - 1) // 8 * 8 + 9  # bug 3: tab stops every 8 columns
            else:
                column += 1
        i = j


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: lexer.py FILE")
    main(sys.argv[1])
