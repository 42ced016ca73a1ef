"""Patch a host folder with the Tessaly strategy on purpose.

`python -m tessaly_install FOLDER` (or `tessaly-install FOLDER`) makes, on the
`index.html` and `scripts.js` in FOLDER, the four insertions that importing
`Add_strategy_Tessaly` makes at a host's start, through the same native
operations, so the files come out byte for byte the same.  Insertions already
made are skipped, so running it again changes nothing.  This is the way to
patch a host before freezing it when its install folder will be read-only,
or to patch the host's own folder for a development run.
"""

from tessaly_install.command import FileReport, main, patch_folder

__all__ = ["FileReport", "main", "patch_folder"]
