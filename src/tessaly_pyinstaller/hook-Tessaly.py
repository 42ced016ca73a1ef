"""The engine's imports, made from C++ when `Tessaly` is imported.

The standard modules are always collected.  `Rotavio` and `Pulse_Chart` are the
host's own modules: they are collected when the host has them on PyInstaller's
search path (the main script's folder, `--paths`, or an installed package);
otherwise the build goes on with a warning, and the frozen program's
`import Tessaly` will fail.
"""

from typing import Any

from PyInstaller.utils.hooks import logger

hiddenimports = ["time", "random", "_random", "os", "json", "datetime", "ast"]

HOST_MODULES = ["Rotavio", "Pulse_Chart"]


def hook(hook_api: Any) -> None:  # PyInstaller's PostGraphAPI
    for name in HOST_MODULES:
        try:
            hook_api.module_graph.import_hook(name, hook_api.module)
        except ImportError:
            logger.warning(
                "Tessaly imports the host module %r, which is not on PyInstaller's search "
                "path: it is not collected, and the frozen program's `import Tessaly` fails "
                "unless the program has put %r into sys.modules first. Put the host's "
                "modules next to the main script or pass their folder with --paths.",
                name, name)
