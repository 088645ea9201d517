#!/usr/bin/env python3
"""The report page (--html FILE) as a real browser builds it and lays it out.

A run of --test --against a second lexer with a tab bug, on a corpus of a
failing case, a hostile one (markup, an escape, a right-to-left override and
a byte that is no UTF-8, in its text and its name) and one long line, and on
random inputs, writes the page. Headless Chromium opens it and gives back
the document it built (--dump-dom); the test checks:

- its parts are there: the summary, the table of kinds, a section for each
  failure with its input, the two rows of cuts, the token streams with the
  first difference marked, and the diff;
- no element came from an input and there is no script: every element is
  one the page's own markup makes;
- nothing overflows: a copy of the page with a probe added measures every
  element at a narrow window and none reaches past its right edge.

  pagebrowsertest.py PROGRAM REFLEXER WORK_DIR
"""

import html.parser
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import chromium  # noqa: E402

PROGRAM = REFLEXER = WORK_DIR = None

HOSTILE_NAME = "<i>hostile & \"quoted\".txt"
HOSTILE = b"<script>alert(1)</script>\t\x1b[2J \xe2\x80\xae1+2 \xe9\n"
# The elements the page's own markup makes; tbody is the browser's.
PAGE_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "h3", "p", "pre", "span",
                 "table", "tbody", "tr", "th", "td", "a", "section"}
WIDTH = 800

# Added to a copy of the page only: it writes into the document where an
# element reaches past the window's right edge.
PROBE = """<script>
const wide = [];
for (const element of document.body.querySelectorAll("*")) {
  const box = element.getBoundingClientRect();
  if (box.right > window.innerWidth + 1 || element.scrollWidth > element.clientWidth + 1)
    wide.push(element.tagName + "." + element.className + " " + Math.round(box.right) + " "
              + element.scrollWidth + "/" + element.clientWidth);
}
if (document.documentElement.scrollWidth > window.innerWidth)
  wide.push("page " + document.documentElement.scrollWidth);
const probe = document.createElement("output");
probe.id = "probe";
probe.textContent = wide.length ? wide.join("; ") : "none";
document.body.append(probe);
</script>
"""


class Document(html.parser.HTMLParser):
    """Every element of a serialized document, with its classes and text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.elements = []  # [tag, classes, text]

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        self.elements.append([tag, classes, ""])
        if tag != "meta":
            self.stack.append(len(self.elements) - 1)

    def handle_endtag(self, tag):
        if tag != "meta" and self.stack:
            self.stack.pop()

    def handle_data(self, data):
        for index in self.stack:
            self.elements[index][2] += data

    def find(self, tag, cls=None):
        return [e for e in self.elements if e[0] == tag and (cls is None or cls in e[1])]


def make_page():
    corpus = os.path.join(WORK_DIR, "corpus")
    shutil.rmtree(WORK_DIR, ignore_errors=True)
    os.makedirs(corpus)
    cases = {"tab.txt": b"7\t8\n", HOSTILE_NAME: HOSTILE, "long.txt": b"1+" * 1500 + b"\t2\n"}
    for name, data in cases.items():
        path = os.path.join(corpus, name)
        with open(path, "wb") as out:
            out.write(data)
    page = os.path.join(WORK_DIR, "report.html")
    command = "'%s' '%s' --bug tab-column {}" % (sys.executable, REFLEXER)
    done = subprocess.run([PROGRAM, "--test", "--against", command, "--random", "50", "--seed", "1",
                           "--html", page, corpus], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300, check=False)
    if done.returncode != 1:
        raise RuntimeError("status %d: %s" % (done.returncode, done.stderr.decode(errors="replace")))
    return page


class ReportPageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = chromium.find()
        cls.page = make_page()
        cls.document = Document()
        cls.document.feed(chromium.run(cls.browser, cls.page, "--dump-dom"))

    def test_parts(self):
        document = self.document
        self.assertEqual(len(document.find("h1")), 1)
        self.assertTrue(document.find("p", "summary"))
        kinds = document.find("table", "signatures")
        self.assertEqual(len(kinds), 1)
        self.assertIn("column after a tab", kinds[0][2])
        sections = document.find("section", "failure")
        # The three cases and one shrunk random input.
        self.assertEqual(len(sections), 4)
        for part in ("input", "diff"):
            self.assertEqual(len(document.find("pre", part)), 4, part)
        self.assertEqual(len(document.find("table", "cuts")), 4)
        self.assertEqual(len(document.find("table", "streams")), 4)
        self.assertEqual(len(document.find("tr", "first")), 4)
        self.assertTrue(document.find("span", "differs"))

    def test_nothing_from_the_inputs(self):
        tags = {element[0] for element in self.document.elements}
        self.assertLessEqual(tags, PAGE_ELEMENTS)
        self.assertFalse(self.document.find("script"))
        self.assertFalse(self.document.find("i"))
        headings = [element[2] for element in self.document.find("h2")]
        self.assertIn("FAIL " + os.path.join(WORK_DIR, "corpus", HOSTILE_NAME), headings)
        hostile = [e for e in self.document.find("pre", "input") if "<script>" in e[2]]
        self.assertEqual(len(hostile), 1)
        shown = hostile[0][2]
        for escape in ("\\t", "\\x1B", "\\u202E", "\\xE9", "\\n"):
            self.assertIn(escape, shown)
        self.assertNotIn("\u202e", shown)
        self.assertNotIn("\x1b", shown)

    def test_nothing_overflows(self):
        probe_page = os.path.join(WORK_DIR, "probe.html")
        with open(self.page, encoding="utf-8") as source:
            text = source.read()
        self.assertNotIn("<script", text)
        with open(probe_page, "w", encoding="utf-8") as out:
            out.write(text.replace("</body>", PROBE + "</body>"))
        document = Document()
        document.feed(chromium.run(self.browser, probe_page, "--window-size=%d,900" % WIDTH, "--dump-dom"))
        probes = document.find("output")
        self.assertEqual(len(probes), 1)
        self.assertEqual(probes[0][2], "none")


def main():
    global PROGRAM, REFLEXER, WORK_DIR
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    PROGRAM, REFLEXER, WORK_DIR = (os.path.abspath(argument) for argument in sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
