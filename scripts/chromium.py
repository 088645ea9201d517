"""Headless Chromium for the page tests and the README's picture.

find() looks for the browser on PATH, or takes the CHROMIUM setting;
run() starts it headless on one page with a fresh profile and returns
what it printed.
"""

import os
import pathlib
import shutil
import subprocess
import tempfile

# Generous: only a hang should ever reach it.
TIMEOUT_SECONDS = 120


def find():
    """The browser's path, or None when there is none."""
    return os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


def run(browser, page, *arguments):
    """Runs the browser headless on the file page with the given arguments
    (such as --dump-dom) and returns its stdout as text."""
    with tempfile.TemporaryDirectory(prefix="tokendump-chromium-") as profile:
        command = [
            browser,
            "--headless",
            "--disable-gpu",
            "--no-first-run",
            # Nothing of the browser's own goes out on the network.
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-quic",
            "--user-data-dir=" + profile,
        ]
        # The browser will not start as root with its sandbox on.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")
        command += list(arguments)
        command.append(pathlib.Path(page).resolve().as_uri())
        done = subprocess.run(
            command,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            stdin=subprocess.DEVNULL,
            timeout=TIMEOUT_SECONDS,
            check=False,
        )
        if done.returncode != 0:
            raise RuntimeError(
                "%s failed with status %d: %s"
                % (browser, done.returncode, done.stderr.decode(errors="replace")[-2000:])
            )
        return done.stdout.decode("utf-8")


def screenshot(browser, page, picture, width=1000, height=700):
    """Writes a PNG of the page as the browser shows it."""
    run(browser, page, "--hide-scrollbars", "--window-size=%d,%d" % (width, height),
        "--screenshot=" + os.path.abspath(picture))
    if not os.path.isfile(picture):
        raise RuntimeError("%s wrote no screenshot of %s" % (browser, page))
