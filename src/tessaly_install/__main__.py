"""`python -m tessaly_install FOLDER`: patch a host folder."""

from tessaly_install.command import main

if __name__ == "__main__":
    raise SystemExit(main(prog="python -m tessaly_install"))
