"""`python -m tessaly_install FOLDER`: patch a host folder."""

from tessaly_install.command import main

raise SystemExit(main(prog="python -m tessaly_install"))
