"""Demo entry point (`make demo`)."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from estimate_demo import show_estimates  # noqa: E402

print("== Probability estimate and base-unit search ==")
show_estimates(1, 100, 50, 100)
print()
show_estimates(0.5, 200, 40, 150)
