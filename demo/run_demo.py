"""Demo entry point (`make demo`): each section shows one part of the system."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import dry_run
import installer_demo

failures = 0

# A complete dry run of a live run on the stand-in host (demo/host/), then the
# estimate and the base-unit search for the same settings.
failures += dry_run.main([])

# The installer patches a copy of the sample host interface (demo/ui/) and a
# browser screenshot shows the strategy's field.
installer_demo.main()

sys.exit(1 if failures else 0)
