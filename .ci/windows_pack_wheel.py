"""Packs the Windows wheel from a staged CMake install.

Usage: windows_pack_wheel.py STAGE_DIR OUT_DIR

The wheel holds what the Linux wheel that `pip wheel .` builds holds: the
files CMake installs (the modules, the stubs, the odds core), the Python
packages named by `wheel.packages` in pyproject.toml less `wheel.exclude`,
and the metadata that the build backend's own metadata hook writes, so the
name, version, dependencies and entry points are those of pyproject.toml.
"""

from __future__ import annotations

import base64
import fnmatch
import hashlib
import os
import sys
import tempfile
import tomllib
import zipfile
from pathlib import Path

from scikit_build_core.build import prepare_metadata_for_build_wheel

PROJECT = Path(__file__).resolve().parents[1]
TAG = "cp312-cp312-win_amd64"


def package_files(settings: dict) -> dict[str, Path]:
    """Archive name -> file, for the Python packages of the wheel."""
    excluded = settings.get("wheel", {}).get("exclude", [])
    files = {}
    for package in settings["wheel"]["packages"]:
        root = PROJECT / package
        for path in sorted(root.rglob("*")):
            name = f"{root.name}/{path.relative_to(root).as_posix()}"
            if path.is_file() and "__pycache__" not in path.parts \
                    and not any(fnmatch.fnmatch(name, pattern) for pattern in excluded):
                files[name] = path
    return files


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main(stage: Path, out: Path) -> Path:
    settings = tomllib.loads((PROJECT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    files = {path.relative_to(stage).as_posix(): path for path in sorted(stage.rglob("*"))
             if path.is_file()}
    files.update(package_files(settings))
    with tempfile.TemporaryDirectory() as metadata:
        cwd = os.getcwd()
        os.chdir(PROJECT)
        try:
            info = prepare_metadata_for_build_wheel(metadata)
        finally:
            os.chdir(cwd)
        contents = {name: path.read_bytes() for name, path in files.items()}
        # The metadata folder may hold folders of its own (licenses/).
        written = Path(metadata, info)
        for path in sorted(written.rglob("*")):
            if path.is_file():
                contents[f"{info}/{path.relative_to(written).as_posix()}"] = path.read_bytes()
    contents[f"{info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: tessaly windows_pack_wheel\n"
        f"Root-Is-Purelib: false\nTag: {TAG}\n").encode()
    record = [record_line(name, data) for name, data in contents.items()]
    record.append(f"{info}/RECORD,,")
    contents[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    distribution = info.removesuffix(".dist-info")
    wheel = out / f"{distribution}-{TAG}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in contents.items():
            archive.writestr(name, data)
    print(f"Windows wheel: {wheel}")
    return wheel


if __name__ == "__main__":
    main(Path(sys.argv[1]), Path(sys.argv[2]))
