"""What the installer's import-time run makes of the host's page and script.

The inserted texts are written out here a second time, line by line, so that
the tests compare the installed files with a text the module did not produce.
"""

from __future__ import annotations

A1 = '<option value="Golden Meridian">Golden Meridian</option> '
A2 = " " * 40 + (
    '<input type="number" id="followYourFavNumber_center_input" '
    'name="followYourFavNumber_center" placeholder="Your favourite number" min="1" max="36">'
)
A3 = "toggleSquaresOptions();"
A4 = 'followFavNumberInput.value = "";'

TESSALY_OPTION = " " * 44 + '<option value="Tessaly">Tessaly</option>\n'

CONTAINER_LINES = [
    " " * 25 + "\n",
    " " * 36 + '<div id="Tessaly-container" class="hidden">\n',
    " " * 40 + '<div class="input-row">\n',
    " " * 42 + '<input type="text" id="Tessaly_input" name="Tessaly" '
    'placeholder="Enter splits (e.g. (1,2),(5,8),(23,24))">\n',
    " " * 40 + "</div>\n",
    " " * 40 + "\n",
    "\n",
]

TOGGLE_CALL = "toggleSingleDozenOptions();\n"

TOGGLE_FUNCTION_LINES = [
    "\n",
    "function toggleSingleDozenOptions() {\n",
    "    var strategyDropdown = document.getElementById('option_menu_strategy');\n",
    "    var TessalyContainer = document.getElementById('Tessaly-container');\n",
    "    \n",
    "    // Listen for changes to the strategy dropdown.\n",
    "    strategyDropdown.addEventListener('change', function () {\n",
    "        if (strategyDropdown.value === 'Tessaly') {\n",
    "            TessalyContainer.classList.remove('hidden');\n",
    "            \n",
    "        } else {\n",
    "            TessalyContainer.classList.add('hidden');\n",
]

# The module's payload attributes as the lines above give them.
CODE1 = "\n" + TESSALY_OPTION
CODE2 = "".join(CONTAINER_LINES)
CODE3 = "\n" + TOGGLE_CALL
CODE4 = "".join(TOGGLE_FUNCTION_LINES)


def _index(lines: list[str], anchor: str) -> int:
    return next(i for i, line in enumerate(lines) if anchor in line)


def patched_page(page: str, *, entry: bool = True, container: bool = True) -> str:
    """The page after the run: the "Tessaly" entry after the "Golden Meridian"
    entry, and the container between two copies of the line after A2."""
    lines = page.splitlines(keepends=True)
    if entry:
        lines.insert(_index(lines, A1) + 1, TESSALY_OPTION)
    if container:
        at = _index(lines, A2)
        closing = lines[at + 1]
        lines[at + 2 : at + 2] = CONTAINER_LINES + [closing]
    return "".join(lines)


def patched_script(script: str) -> str:
    """The script after the run: the call after A3, and the function after the
    three lines that follow A4, which then stand a second time."""
    lines = script.splitlines(keepends=True)
    lines.insert(_index(lines, A3) + 1, TOGGLE_CALL)
    at = _index(lines, A4)
    closing = lines[at + 1 : at + 4]
    lines[at + 4 : at + 4] = TOGGLE_FUNCTION_LINES + closing
    return "".join(lines)
