"""Long estimates let other threads run and answer Ctrl-C."""

import random

import pytest

import Tessaly
from engine.interrupting import interrupt_after_first_line
from other_threads import ticks_amid

# A loss limit and goal this large make every run long: about a second in all.
LONG = (1, 100, 10**5, 10**5)


def test_other_threads_run_during_a_long_estimate(capsys):
    random.seed(3)
    with_thread, middle_ticks = ticks_amid(lambda: Tessaly.Tessaly_Percentage(*LONG))
    state_with_thread = random.getstate()
    random.seed(3)
    assert Tessaly.Tessaly_Percentage(*LONG) == with_thread
    assert random.getstate() == state_with_thread
    assert middle_ticks


INTERRUPTED_CHILD = """
    import gc
    import random
    from decimal import Decimal
    import Tessaly
    random.seed(1)
    seeded = random.getstate()
    try:
        Tessaly.Tessaly_Percentage(UNIT, 100, 10**9, 10**9)
    except KeyboardInterrupt as interrupt:
        names = []
        tb = interrupt.__traceback__
        while tb is not None:
            names.append(tb.tb_frame.f_code.co_name)
            tb = tb.tb_next
        print("interrupted", random.getstate() != seeded, "Tessaly.Tessaly_Percentage" in names,
              gc.isenabled())
"""


@pytest.mark.parametrize("unit", ["1", "Decimal(1)"], ids=["fast-path", "decimal"])
def test_ctrl_c_ends_a_long_estimate_with_the_state_written_back(unit):
    script = INTERRUPTED_CHILD.replace("UNIT", unit)
    first, rest, returncode = interrupt_after_first_line(script, timeout=30)
    assert first == "Please wait while calculating the probability ...\n"
    assert rest == "interrupted True True True\n"
    assert returncode == 0
