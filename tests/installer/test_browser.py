"""The patched sample page in a real chromium."""

from __future__ import annotations

import functools
import http.server
import shutil
import threading
from collections.abc import Iterator
from pathlib import Path

import pytest

from .conftest import run_python

pytestmark = [
    pytest.mark.browser,
    pytest.mark.skipif(shutil.which("chromium") is None, reason="chromium is not on PATH"),
]

STRATEGY = "#option_menu_strategy"
FIELD = "#Tessaly_input"


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format: str, *args: object) -> None:
        pass


@pytest.fixture(scope="module")
def patched_host(tmp_path_factory: pytest.TempPathFactory) -> Path:
    from .conftest import SAMPLE_UI

    folder = tmp_path_factory.mktemp("browser") / "ui"
    shutil.copytree(SAMPLE_UI, folder)
    code = f"import sys\nsys._MEIPASS = {str(folder)!r}\nimport Add_strategy_Tessaly\n"
    done = run_python(code, cwd=folder.parent)
    assert (done.returncode, done.stdout) == (0, ""), done.stderr
    return folder


@pytest.fixture(scope="module")
def page_url(patched_host: Path) -> Iterator[str]:
    handler = functools.partial(QuietHandler, directory=str(patched_host))
    with http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler) as server:
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
        server.shutdown()
        thread.join()


@pytest.fixture(scope="module")
def browser():
    from playwright.sync_api import sync_playwright

    with sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=shutil.which("chromium"))
        yield browser
        browser.close()


@pytest.fixture
def page(browser, page_url: str):
    page = browser.new_page()
    errors: list[Exception] = []
    page.on("pageerror", errors.append)
    page.goto(page_url)
    yield page
    page.close()
    assert errors == []


def test_entry_follows_golden_meridian(page):
    values = page.eval_on_selector_all(f"{STRATEGY} option", "options => options.map(o => o.value)")
    assert values[values.index("Golden Meridian") + 1] == "Tessaly"
    assert values.count("Tessaly") == 1


def test_container_stands_after_the_favourite_number_container(page):
    placed = page.evaluate("""() => {
        const ours = document.getElementById('Tessaly-container');
        const host = document.getElementById('followYourFavNumber-container');
        return ours.previousElementSibling === host && ours.parentElement === host.parentElement;
    }""")
    assert placed


def test_field_follows_the_selected_strategy(page, tmp_path: Path):
    assert page.is_hidden(FIELD)

    page.select_option(STRATEGY, "Tessaly")
    assert page.is_visible(FIELD)
    page.fill(FIELD, "(1,2),(5,8),(23,24)")
    page.screenshot(path=str(tmp_path / "installer.png"))

    page.select_option(STRATEGY, "Squares")
    assert page.is_hidden(FIELD)
    assert page.input_value(FIELD) == "(1,2),(5,8),(23,24)"

    page.select_option(STRATEGY, "Tessaly")
    assert page.is_visible(FIELD)
    assert page.input_value(FIELD) == "(1,2),(5,8),(23,24)"
    assert (tmp_path / "installer.png").stat().st_size > 0


def test_host_strategies_still_toggle(page):
    page.select_option(STRATEGY, "Follow Your Favourite Number")
    assert page.is_visible("#followYourFavNumber_center_input")
    assert page.is_hidden(FIELD)


def test_page_keeps_its_div_tags_balanced(patched_host: Path):
    text = (patched_host / "index.html").read_text()
    assert text.count("<div") == text.count("</div>")
