"""Installer of the Tessaly strategy into the Rotavio host's interface."""

import os as os
import sys as sys
from collections.abc import Collection

from _typeshed import FileDescriptorOrPath

def add_code_after_line(
    file_path: FileDescriptorOrPath, code_to_add: str, target_line: str
) -> None: ...
def add_code_after_two_lines(
    file_path: FileDescriptorOrPath, code_to_add: str, target_line: str
) -> None: ...
def add_code_after_three_lines(
    file_path: FileDescriptorOrPath, code_to_add: str, target_line: str
) -> None: ...
def delete_blocks_from_html_file(
    file_path: FileDescriptorOrPath, start_markers: Collection[str]
) -> None: ...
def delete_blocks_from_js_file(
    file_path: FileDescriptorOrPath, start_markers: Collection[str]
) -> None: ...

code1: str
code2: str
code3: str
code4: str
base_path: str
file_path_html: str
file_path_js: str
