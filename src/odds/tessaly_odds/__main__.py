"""`python -m tessaly_odds`: the command line of the package."""

from tessaly_odds.cli import main

if __name__ == "__main__":
    raise SystemExit(main(prog="python -m tessaly_odds"))
