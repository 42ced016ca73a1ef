"""`tessaly_odds.__version__` reads the installed distribution's metadata,
which a frozen program only has when the build copies it along."""

from PyInstaller.utils.hooks import copy_metadata

datas = copy_metadata("tessaly")
