"""Main script of the stand-in host that the frozen-host tests freeze.

Run as `host.py REPORT_FILE SEED` next to `Rotavio.py`, `Pulse_Chart.py`,
`index.html` and `scripts.js`.  It imports the two modules as a host does,
seeds the engine's generator, asks for a simulated run, an estimate and a
base-unit search, and writes to REPORT_FILE, as a Python literal, the results,
the generator's state afterwards, and the interface folder as the installer
left it.

It imports nothing that the engine imports itself (the generator is reached
as `Tessaly.random`, the report is a `repr`), so a frozen build only works
when the modules' own PyInstaller hooks bring those modules along.
Unfrozen, it stands in for PyInstaller by pointing `sys._MEIPASS` at its
own folder, so that both runs patch a folder of the same files.
"""

import os
import sys

if not getattr(sys, "frozen", False):
    sys._MEIPASS = os.path.dirname(os.path.abspath(__file__))

import Add_strategy_Tessaly
import Tessaly

report_file, seed = sys.argv[1], int(sys.argv[2])


def folder_state(folder):
    """Every file in the folder with its bytes (the two interface files only)
    and its modification time."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        content = None
        if name in ("index.html", "scripts.js"):
            with open(path, "rb") as file:
                content = file.read()
        state[name] = (content, os.stat(path).st_mtime_ns)
    return state


Tessaly.random.seed(seed)
results = {
    "simulator": Tessaly.Tessaly_Simulator(1, 100, 50, 100),
    "percentage": Tessaly.Tessaly_Percentage(0.5, 200, 40, 150),
    "base_unit": Tessaly.Tessaly_Optimal_Base_Unit("casino", "table", "EUR", 100, 50, 100),
    "generator_state": Tessaly.random.getstate(),
}
report = {
    "frozen": getattr(sys, "frozen", False),
    "base_path": Add_strategy_Tessaly.base_path,
    "results": results,
    "interface_folder": folder_state(Add_strategy_Tessaly.base_path),
}
with open(report_file, "w") as file:
    file.write(repr(report))
