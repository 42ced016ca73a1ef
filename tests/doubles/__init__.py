"""Test doubles for the host: modules and objects the tests bind in place of
the host's `Rotavio`, `Pulse_Chart` and `random`, recording what the engine
asks of them (`recorders`, `recording_host`) or answering from a script
(`stand_ins`), and the helpers that play a live run on them (`live_support`).
The oracles the results are compared with live in `tests/models/`."""
