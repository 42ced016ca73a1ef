"""Installer demo: patches a copy of the sample host interface the way a host
start does, shows what changed, and saves a screenshot of the patched page
with the "Tessaly" field shown (demo/out/installer.png)."""

from __future__ import annotations

import difflib
import functools
import http.server
import shutil
import subprocess
import sys
import threading
from pathlib import Path

DEMO_DIR = Path(__file__).parent
SAMPLE_UI = DEMO_DIR / "ui"
OUT_DIR = DEMO_DIR / "out"


def start_host(folder: Path) -> str:
    """Imports the installer in a fresh interpreter whose frozen-host folder is
    `folder`, as a host start does; returns what it printed."""
    code = f"import sys\nsys._MEIPASS = {str(folder)!r}\nimport Add_strategy_Tessaly\n"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True)
    return done.stdout


def patch_copy(folder: Path) -> str:
    """Copies the sample interface to `folder` and starts a host on it."""
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(SAMPLE_UI, folder)
    return start_host(folder)


def show_changes(folder: Path) -> None:
    for name in ("index.html", "scripts.js"):
        before = (SAMPLE_UI / name).read_text().splitlines(keepends=True)
        after = (folder / name).read_text().splitlines(keepends=True)
        print(f"{name}: {len(before)} -> {len(after)} lines")
        sys.stdout.writelines(difflib.unified_diff(before, after, f"sample/{name}",
                                                   f"patched/{name}", n=1))


def screenshot(folder: Path, target: Path) -> bool:
    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium is not on PATH: no screenshot")
        return False
    from playwright.sync_api import sync_playwright

    class QuietHandler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, format: str, *args: object) -> None:
            pass

    handler = functools.partial(QuietHandler, directory=str(folder))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with sync_playwright() as playwright:
                browser = playwright.chromium.launch(executable_path=chromium)
                page = browser.new_page(viewport={"width": 760, "height": 380})
                page.goto(f"http://127.0.0.1:{server.server_address[1]}/index.html")
                page.select_option("#option_menu_strategy", "Tessaly")
                page.fill("#Tessaly_input", "(1,2),(5,8),(23,24)")
                page.screenshot(path=str(target))
                browser.close()
        finally:
            server.shutdown()
    return True


def main() -> None:
    print("== installer: patching a copy of the sample host interface")
    OUT_DIR.mkdir(exist_ok=True)
    folder = OUT_DIR / "ui"
    output = patch_copy(folder)
    sys.stdout.write(output or "(the installer printed nothing: all four insertions made)\n")
    show_changes(folder)
    unchanged = start_again(folder)
    print(f"second start: {'files unchanged' if unchanged else 'FILES CHANGED'}")
    target = OUT_DIR / "installer.png"
    if screenshot(folder, target):
        print(f"screenshot with the Tessaly field shown: {target}")


def start_again(folder: Path) -> bool:
    """A second host start on the patched files: True when nothing changed."""
    before = {p.name: p.read_bytes() for p in folder.iterdir()}
    start_host(folder)
    return before == {p.name: p.read_bytes() for p in folder.iterdir()}


if __name__ == "__main__":
    main()
