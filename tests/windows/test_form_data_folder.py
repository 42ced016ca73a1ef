"""The form data under an APPDATA whose path holds non-ASCII letters and
spaces, as a user's profile folder on Windows may ("C:\\Users\\Zoë Müller\\...")."""

from __future__ import annotations

import pytest

from engine.test_form_data import clicked_splits, write_form


@pytest.mark.parametrize("appdata", [
    "Zoë Müller/AppData/Roaming",
    "Ñandú Ærøskøbing €/Roaming",
    "Дмитрий Ωμέγα/Roaming",
], ids=["latin-1-letters-and-spaces", "cp1252-letters-and-euro", "beyond-cp1252"])
def test_splits_read_from_a_folder_named_with_other_letters(tmp_path, monkeypatch, appdata):
    root = tmp_path / appdata
    monkeypatch.setenv("APPDATA", str(root))
    form = root / "Quorvane_Roulette" / "form_data.txt"
    write_form(form, {"Tessaly": "(1,2),(5,8)"})

    assert clicked_splits(monkeypatch) == [(1, 2), (5, 8)]
    assert form.read_bytes() == b""
