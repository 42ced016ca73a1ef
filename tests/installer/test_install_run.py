"""The import-time run, each in a fresh interpreter, on copies of the sample
host interface."""

from __future__ import annotations

import importlib.util
import inspect
import shutil
from pathlib import Path
from types import ModuleType

import pytest

from models import installer_patch as model

from .conftest import SAMPLE_UI, run_python
from .test_insertion import platform_bytes, write_text

SAMPLE_PAGE = (SAMPLE_UI / "index.html").read_text()
SAMPLE_SCRIPT = (SAMPLE_UI / "scripts.js").read_text()
PATCHED_PAGE = platform_bytes(model.patched_page(SAMPLE_PAGE))
PATCHED_SCRIPT = platform_bytes(model.patched_script(SAMPLE_SCRIPT))


def import_with_meipass(folder: Path, then: str = "") -> str:
    return (f"import sys\nsys._MEIPASS = {str(folder)!r}\n"
            f"import Add_strategy_Tessaly as m\n{then}")


def snapshot(folder: Path) -> dict[str, tuple[bytes, int]]:
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in sorted(folder.iterdir())}


def test_module_attributes_in_order(installer: ModuleType):
    names = [n for n in vars(installer) if not n.startswith("__")]
    assert names == [
        "os", "sys",
        "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines",
        "delete_blocks_from_html_file", "delete_blocks_from_js_file",
        "code1", "code2", "code3", "code4", "base_path", "file_path_html", "file_path_js",
    ]
    import os
    import sys
    assert installer.os is os and installer.sys is sys
    assert installer.file_path_html == os.path.join(installer.base_path, "index.html")
    assert installer.file_path_js == os.path.join(installer.base_path, "scripts.js")
    for name in ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"):
        function = getattr(installer, name)
        assert str(inspect.signature(function)) == "(file_path, code_to_add, target_line)"
        assert function.__doc__ is None
        assert function.__module__ == "Add_strategy_Tessaly"


def test_payload_texts(installer: ModuleType):
    assert (installer.code1, installer.code2, installer.code3, installer.code4) == (
        model.CODE1, model.CODE2, model.CODE3, model.CODE4)


def test_run_with_meipass_patches_that_folder(host: Path, tmp_path: Path):
    done = run_python(import_with_meipass(host, "print(m.base_path)"), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{host}\n"
    assert (host / "index.html").read_bytes() == PATCHED_PAGE
    assert (host / "scripts.js").read_bytes() == PATCHED_SCRIPT


def test_run_without_meipass_patches_the_module_folder(host: Path, tmp_path: Path):
    spec = importlib.util.find_spec("Add_strategy_Tessaly")
    assert spec is not None and spec.origin is not None
    built = Path(spec.origin)
    shutil.copy2(built, host / built.name)
    code = (f"import sys\nsys.path.insert(0, {str(host)!r})\n"
            "import Add_strategy_Tessaly as m\nprint(m.__file__)\nprint(m.base_path)\n")
    done = run_python(code, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{host / built.name}\n{host}\n"
    assert (host / "index.html").read_bytes() == PATCHED_PAGE
    assert (host / "scripts.js").read_bytes() == PATCHED_SCRIPT


def test_second_start_changes_nothing(host: Path, tmp_path: Path):
    first = run_python(import_with_meipass(host), cwd=tmp_path)
    assert (first.returncode, first.stdout) == (0, ""), first.stderr
    patched = snapshot(host)

    second = run_python(import_with_meipass(host), cwd=tmp_path)

    assert (second.returncode, second.stdout) == (0, ""), second.stderr
    assert snapshot(host) == patched


def test_reimport_in_the_same_process_touches_no_file(host: Path, tmp_path: Path):
    # Put the unpatched files back after the first import: a second run would
    # patch them again.
    then = (
        "import shutil\n"
        f"for name in ('index.html', 'scripts.js'):\n"
        f"    shutil.copy({str(SAMPLE_UI)!r} + '/' + name, {str(host)!r} + '/' + name)\n"
        "del sys.modules['Add_strategy_Tessaly']\n"
        "import Add_strategy_Tessaly as again\n"
        "print(again is m)\n"
    )
    done = run_python(import_with_meipass(host, then), cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, "True\n"), done.stderr
    assert (host / "index.html").read_text() == SAMPLE_PAGE
    assert (host / "scripts.js").read_text() == SAMPLE_SCRIPT


A1_WITHOUT_BLANK = model.A1.rstrip(" ")
A2_LESS_INDENTED = model.A2[2:]


# (change made to the sample host, expected standard output, expected page
# and script or None for a missing file)
HOST_VARIANTS = [
    pytest.param(
        None, "An error occurred: [Errno 2] No such file or directory: {js!r}\n" * 2,
        model.patched_page(SAMPLE_PAGE), None, id="missing-script"),
    pytest.param(
        ("index.html", model.A1, A1_WITHOUT_BLANK),
        f"Target line '{model.A1}' not found in file. Code not added.\n",
        model.patched_page(SAMPLE_PAGE.replace(model.A1, A1_WITHOUT_BLANK), entry=False),
        model.patched_script(SAMPLE_SCRIPT), id="entry-without-trailing-blank"),
    pytest.param(
        ("index.html", model.A2, A2_LESS_INDENTED),
        f"Target line '{model.A2}' not found in file. Code not added.\n",
        model.patched_page(SAMPLE_PAGE, container=False).replace(model.A2, A2_LESS_INDENTED),
        model.patched_script(SAMPLE_SCRIPT), id="field-indented-less"),
]


@pytest.mark.parametrize(("change", "out", "page", "script"), HOST_VARIANTS)
def test_run_on_host_variants(host: Path, tmp_path: Path,
                              change: tuple[str, str, str] | None, out: str,
                              page: str, script: str | None):
    if change is None:
        (host / "scripts.js").unlink()
    else:
        name, old, new = change
        write_text(host / name, (host / name).read_text().replace(old, new))

    done = run_python(import_with_meipass(host), cwd=tmp_path)

    assert done.returncode == 0, done.stderr
    assert done.stdout == out.format(js=str(host / "scripts.js"))
    assert (host / "index.html").read_bytes() == platform_bytes(page)
    if script is None:
        assert not (host / "scripts.js").exists()
    else:
        assert (host / "scripts.js").read_bytes() == platform_bytes(script)


def test_base_folder_error_ends_the_import_before_any_file(host: Path, tmp_path: Path):
    code = (
        "import sys, types\n"
        "class Frozen(types.ModuleType):\n"
        "    @property\n"
        "    def _MEIPASS(self):\n"
        "        raise RuntimeError('unpacking failed')\n"
        "real = sys\n"
        "sys.modules['sys'] = Frozen('sys')\n"
        "try:\n"
        "    import Add_strategy_Tessaly\n"
        "except RuntimeError as error:\n"
        "    real.modules['sys'] = real\n"
        "    print(error)\n"
    )
    before = snapshot(host)
    done = run_python(code, cwd=host)
    assert (done.returncode, done.stdout) == (0, "unpacking failed\n"), done.stderr
    assert snapshot(host) == before


def test_stub_names_every_attribute(installer: ModuleType):
    import ast

    stub = Path(__file__).parents[2] / "stubs" / "Add_strategy_Tessaly-stubs" / "__init__.pyi"
    named = []
    for node in ast.parse(stub.read_text()).body:
        if isinstance(node, ast.FunctionDef):
            named.append(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            named.append(node.target.id)
        elif isinstance(node, ast.Import):
            named.extend(alias.asname or alias.name for alias in node.names)
    assert sorted(named) == sorted(n for n in vars(installer) if not n.startswith("__"))


def test_start_after_host_update_patches_only_the_fresh_file(host: Path, tmp_path: Path):
    """A host update that brings a fresh scripts.js next to a patched page:
    the next start patches the script and leaves the page alone."""
    first = run_python(import_with_meipass(host), cwd=tmp_path)
    assert first.returncode == 0, first.stderr
    page = snapshot(host)["index.html"]
    shutil.copy(SAMPLE_UI / "scripts.js", host / "scripts.js")

    second = run_python(import_with_meipass(host), cwd=tmp_path)

    assert (second.returncode, second.stdout) == (0, ""), second.stderr
    assert snapshot(host)["index.html"] == page
    assert (host / "scripts.js").read_bytes() == PATCHED_SCRIPT
