"""Set-up of the odds tests.

The whole-chain model solves its systems with numpy; OpenBLAS's own threads
only slow such small solves down, most of all on a busy machine, so they are
held to one before numpy is first imported.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
