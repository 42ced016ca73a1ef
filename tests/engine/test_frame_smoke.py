import inspect

import Tessaly


def test_functions_in_namespace():
    names = [n for n in vars(Tessaly) if not n.startswith("__")]
    assert names == [
        "Rotavio", "time", "random", "os", "json", "datetime", "ast", "Pulse_Chart",
        "read_data_from_file", "process_data", "Tessaly_Strategy",
        "Tessaly_Simulator", "Tessaly_Percentage", "Tessaly_Optimal_Base_Unit",
    ]
    assert str(inspect.signature(Tessaly.Tessaly_Simulator)) == "(base_unit, initial_balance, goal, max_loss)"
