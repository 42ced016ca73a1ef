"""Installer of the Tessaly strategy into the host's interface."""

import os as os
import sys as sys
from typing import Any, Iterable

def add_code_after_line(file_path: Any, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: Any, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(file_path: Any, code_to_add: str, target_line: str) -> None: ...
def delete_blocks_from_html_file(file_path: Any, start_markers: Iterable[str]) -> None: ...
def delete_blocks_from_js_file(file_path: Any, start_markers: Iterable[str]) -> None: ...

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str
