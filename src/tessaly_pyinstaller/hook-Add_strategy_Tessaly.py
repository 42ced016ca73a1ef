"""The installer's imports, made from C++ when `Add_strategy_Tessaly` is
imported: it finds the host's interface files through `os` and `sys`."""

hiddenimports = ["os", "sys"]
