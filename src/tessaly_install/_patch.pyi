"""The installer's patch of a host folder, for the tessaly-install command."""

from typing import Literal, TypeAlias

_Outcome: TypeAlias = Literal["inserted", "already there", "anchor missing", "failed"]

def patch_folder(folder: str, /) -> list[tuple[str, _Outcome, str | None]]:
    """(file path, outcome, detail) per insertion, in order."""
