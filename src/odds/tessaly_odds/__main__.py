"""`python -m tessaly_odds`: the command line of the package."""

from tessaly_odds.cli import main

raise SystemExit(main(prog="python -m tessaly_odds"))
