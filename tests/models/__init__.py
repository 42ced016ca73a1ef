"""Pure-Python models of the engine's rules, used as test oracles."""
