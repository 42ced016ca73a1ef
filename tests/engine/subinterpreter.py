"""Importing Tessaly in a subinterpreter of this process (no Tessaly import
here, so that a fresh process can load it in the subinterpreter first)."""

from __future__ import annotations

import ast
import os
import sys
import textwrap


def import_in_subinterpreter(isolated: bool):
    """(type name, text) of the error that `import Tessaly` raises in a new
    subinterpreter, or None when the import succeeds."""
    import _xxsubinterpreters as interpreters

    read_fd, write_fd = os.pipe()
    interp = interpreters.create(isolated=isolated)
    try:
        interpreters.run_string(
            interp,
            textwrap.dedent(
                f"""
                import os, sys
                sys.path[:] = {sys.path!r}
                try:
                    import Tessaly
                    outcome = "None"
                except BaseException as exc:
                    outcome = repr((type(exc).__name__, str(exc)))
                os.write({write_fd}, outcome.encode())
                """
            ),
        )
    finally:
        interpreters.destroy(interp)
        os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        return ast.literal_eval(pipe.read())
