"""Two of the installer's operations as plain Python over the interpreter's
default text files: `open(path)` to read, `open(path, "w")` to rewrite.

This is what the installer did before it learnt to read UTF-8 pages under
other locales; the encoding tests use it to tell the files it patched (which
must come out the same) from those it failed on.
"""

from __future__ import annotations


def add_code_after_two_lines(file_path: str, code_to_add: str, target_line: str) -> None:
    try:
        with open(file_path) as file:
            lines = file.readlines()
        new_lines = []
        found = False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if target_line in line and not found:
                if i + 1 < len(lines):
                    new_lines.append(lines[i + 1])
                new_lines.append(code_to_add)
                found = True
        if not found:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return
        with open(file_path, "w") as file:
            file.writelines(new_lines)
    except Exception as error:
        print(f"An error occurred: {error}")


def delete_blocks_from_html_file(file_path: str, start_markers: list[str]) -> None:
    with open(file_path) as file:
        lines = file.readlines()
    new_lines = []
    in_block = False
    open_tags = 0
    for line in lines:
        if any(marker in line for marker in start_markers):
            in_block = True
            open_tags = 0
        if in_block:
            open_tags += line.count("<div") - line.count("</div>")
            if open_tags <= 0:
                in_block = False
        else:
            new_lines.append(line)
    with open(file_path, "w") as file:
        file.writelines(new_lines)
