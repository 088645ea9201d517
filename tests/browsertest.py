#!/usr/bin/env python3
"""The HTML page as a real browser builds it.

For each golden fixture and a hostile one, the program writes the page
(--format html) and the tokens (--format json); headless Chromium opens
the page and gives back the document it built (--dump-dom). The test then
checks what the browser built, not the bytes written:

- the <pre>'s text is exactly the lexemes joined;
- its only elements are one <span> a token, in order, each with the class
  of its kind and the title "NAME line:column";
- no element came from the input: every element of the document is one
  the page's own markup makes, and there is no script;
- the legend counts each kind as the tokens do;
- every kind's colour has a contrast of at least 6:1 on the background,
  whitespace is boxed and errors are marked by more than colour.

A page of many files has a section for each, holding what the file's own
page holds, and the totals after them.

One more run takes a screenshot and checks that the picture is not blank.

  browsertest.py PROGRAM GOLDEN_DIR WORK_DIR FIXTURES

FIXTURES is the golden fixtures' names, without .txt, joined by commas:
the list the golden table's tests and the valgrind runs take too.
"""

import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import chromium  # noqa: E402

PROGRAM = GOLDEN_DIR = WORK_DIR = None
FIXTURES = []

# Every character of the input is a token of its own but for digits and
# whitespace, so text from the file alone cannot make a tag; its name can.
HOSTILE_NAME = "<i>hostile & \"quoted\" 'name' #1?.txt"
HOSTILE = b"<script>alert(1)</script> & \"quotes\" 'too' &amp; <b>bold</b> -->\n1+2"

# The elements the page's own markup makes; tbody is the browser's.
PAGE_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "pre", "span",
                 "table", "tbody", "tr", "th", "td"}
VOID_ELEMENTS = {"meta", "link", "br", "img", "input", "hr", "wbr"}
KIND_CLASSES = {100: "num", 101: "add", 102: "sub", 103: "mul", 104: "div", 105: "ws", 0: "error"}
MIN_CONTRAST = 6.0  # what the page and the README promise


class Document(html.parser.HTMLParser):
    """What a serialized document holds: every element, and inside the
    <pre> its spans with their text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.elements = []         # (tag, attributes, path of enclosing tags)
        self.pre_children = []     # [tag, attributes, text] of each element in the <pre>
        self.pre_text = []
        self.texts = {}            # tag -> its text, for title, h1 and style
        self.legend = []           # rows of cell texts

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        self.elements.append((tag, attributes, tuple(self.stack)))
        if "pre" in self.stack:
            self.pre_children.append([tag, attributes, "", len(self.stack) - self.stack.index("pre")])
        if tag == "tr":
            self.legend.append([])
        if tag in ("td", "th") and self.legend:
            self.legend[-1].append("")
        if tag not in VOID_ELEMENTS:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag in VOID_ELEMENTS:
            return
        while self.stack:
            if self.stack.pop() == tag:
                break

    def handle_data(self, data):
        if "pre" in self.stack:
            self.pre_text.append(data)
            if self.stack[-1] == "span" and self.pre_children:
                self.pre_children[-1][2] += data
        if self.stack and self.stack[-1] in ("title", "h1", "style"):
            self.texts[self.stack[-1]] = self.texts.get(self.stack[-1], "") + data
        if "table" in self.stack and self.legend and self.legend[-1] and ("td" in self.stack or "th" in self.stack):
            self.legend[-1][-1] += data


def run_program(*arguments):
    done = subprocess.run([PROGRAM, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=120, check=False)
    if done.returncode != 0 or done.stderr:
        raise AssertionError("%s %s: status %d, stderr %r" % (PROGRAM, " ".join(arguments), done.returncode,
                                                              done.stderr))
    return done.stdout


def luminance(colour):
    channels = [int(colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(first, second):
    lighter, darker = sorted((luminance(first), luminance(second)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


def png_pixels(path):
    """The RGB(A) rows of an 8-bit, non-interlaced PNG, as the browser
    writes its screenshots."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is no PNG" % path)
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise AssertionError("unexpected PNG layout %r" % (header,))
    step = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                pa, pb, pc = abs(guess - left), abs(guess - up), abs(guess - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, step, rows


class BrowserTest(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.browser = chromium.find()
        if not cls.browser:
            raise RuntimeError("no chromium on PATH and no CHROMIUM setting")
        shutil.rmtree(WORK_DIR, ignore_errors=True)
        os.makedirs(WORK_DIR)

    def fixtures(self):
        self.assertTrue(FIXTURES)
        for name in (fixture + ".txt" for fixture in FIXTURES):
            with open(os.path.join(GOLDEN_DIR, name), "rb") as file:
                yield name, file.read()
        yield HOSTILE_NAME, HOSTILE

    def page_of(self, name, content):
        """Writes the fixture, and returns its tokens and the document the
        browser built from its page."""
        path = os.path.join(WORK_DIR, name)
        with open(path, "wb") as file:
            file.write(content)
        tokens = [json.loads(line) for line in run_program("--format", "json", path).decode().splitlines()]
        page = os.path.join(WORK_DIR, name + ".html")
        with open(page, "wb") as file:
            file.write(run_program("--format", "html", path))
        document = Document()
        document.feed(chromium.run(self.browser, page, "--dump-dom"))
        document.close()
        return path, tokens, document

    def test_pages(self):
        for name, content in self.fixtures():
            with self.subTest(fixture=name):
                path, tokens, document = self.page_of(name, content)

                self.assertEqual("".join(document.pre_text), "".join(token["lexeme"] for token in tokens))
                self.assertEqual([child[3] for child in document.pre_children], [1] * len(tokens),
                                 "a token's element holds another element")
                self.assertEqual([(child[0], child[1].get("class"), child[1].get("title"), child[2])
                                  for child in document.pre_children],
                                 [("span", KIND_CLASSES[token["code"]],
                                   "%s %d:%d" % (token["name"], token["line"], token["column"]), token["lexeme"])
                                  for token in tokens])

                tags = {tag for tag, _, _ in document.elements}
                self.assertLessEqual(tags, PAGE_ELEMENTS, "elements from the input")
                self.assertNotIn("script", tags)
                legend_spans = sum(1 for tag, _, path_ in document.elements if tag == "span" and "pre" not in path_)
                self.assertEqual(legend_spans, len(KIND_CLASSES))

                self.assertIn(path, document.texts.get("title", ""))
                self.assertEqual(document.texts.get("h1"), path)

                counted = {row[0]: int(row[-1]) for row in document.legend[1:]}
                expected = {}
                for token in tokens:
                    expected[token["name"]] = expected.get(token["name"], 0) + 1
                self.assertEqual({kind: count for kind, count in counted.items() if count}, expected)
                self.assertEqual(len(counted), len(KIND_CLASSES))

    def test_style(self):
        _, _, document = self.page_of("empty-page.txt", b"")
        style = document.texts["style"]
        rules = dict(re.findall(r"([.\w][\w.-]*)\s*\{([^}]*)\}", style))
        background = re.search(r"background:\s*(#[0-9a-fA-F]{6})", rules["body"]).group(1)
        for kind in KIND_CLASSES.values():
            with self.subTest(kind=kind):
                colour = re.search(r"(?<![-\w])color:\s*(#[0-9a-fA-F]{6})", rules["." + kind]).group(1)
                self.assertGreaterEqual(contrast(colour, background), MIN_CONTRAST)
        self.assertRegex(rules[".ws"], r"background|outline|border")
        self.assertRegex(rules[".error"], r"text-decoration:[^;]*wavy")
        # An empty file is a valid page with empty text and a legend of zeros.
        self.assertEqual(document.pre_children, [])
        self.assertEqual("".join(document.pre_text), "")
        self.assertEqual([int(row[-1]) for row in document.legend[1:]], [0] * len(KIND_CLASSES))

    def test_many_files(self):
        files = []
        for name, content in [("worked-example.txt", None), ("every-kind.txt", None), (HOSTILE_NAME, HOSTILE)]:
            path = os.path.join(WORK_DIR, "many " + name)
            if content is None:
                with open(os.path.join(GOLDEN_DIR, name), "rb") as file:
                    content = file.read()
            with open(path, "wb") as file:
                file.write(content)
            files.append(path)
        page = os.path.join(WORK_DIR, "many.html")
        with open(page, "wb") as file:
            file.write(run_program("--format", "html", *files))
        dom = chromium.run(self.browser, page, "--dump-dom")
        whole = Document()
        whole.feed(dom)
        whole.close()
        self.assertLessEqual({tag for tag, _, _ in whole.elements}, PAGE_ELEMENTS | {"section"})
        self.assertIn("3 files", whole.texts.get("title", ""))

        parts = dom.split("<section>")
        self.assertEqual(len(parts), len(files) + 1)
        totals = {}
        for path, part in zip(files, parts[1:]):
            with self.subTest(file=path):
                section = Document()
                section.feed(part.split("</section>")[0])
                section.close()
                tokens = [json.loads(line) for line in run_program("--format", "json", path).decode().splitlines()]
                self.assertEqual(section.texts.get("h1"), path)
                self.assertEqual("".join(section.pre_text), "".join(token["lexeme"] for token in tokens))
                self.assertEqual([(child[1].get("class"), child[2]) for child in section.pre_children],
                                 [(KIND_CLASSES[token["code"]], token["lexeme"]) for token in tokens])
                counted = {row[0]: int(row[-1]) for row in section.legend[1:]}
                for token in tokens:
                    totals[token["name"]] = totals.get(token["name"], 0) + 1
                    counted[token["name"]] -= 1
                self.assertEqual(set(counted.values()), {0})
        ending = Document()
        ending.feed(parts[-1].split("</section>")[-1])
        ending.close()
        self.assertEqual(ending.texts.get("h1"), "Totals")
        self.assertEqual({row[0]: int(row[-1]) for row in ending.legend[1:] if int(row[-1])}, totals)

    def test_screenshot(self):
        page = os.path.join(WORK_DIR, "screenshot.html")
        with open(page, "wb") as file:
            file.write(run_program("--format", "html", os.path.join(GOLDEN_DIR, "worked-example.txt")))
        picture = os.path.join(WORK_DIR, "screenshot.png")
        chromium.screenshot(self.browser, page, picture, 800, 600)
        width, height, step, rows = png_pixels(picture)
        colours, inked = set(), 0
        background = rows[0][:3]
        for row in rows:
            for x in range(0, width * step, step):
                pixel = row[x:x + 3]
                colours.add(pixel)
                inked += pixel != background
        self.assertGreater(len(colours), 8, "the picture is blank")
        self.assertGreater(inked, width * height // 500, "the picture is almost blank")


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit("usage: browsertest.py PROGRAM GOLDEN_DIR WORK_DIR FIXTURES")
    PROGRAM, GOLDEN_DIR, WORK_DIR = sys.argv[1:4]
    FIXTURES = [name for name in sys.argv[4].split(",") if name]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
