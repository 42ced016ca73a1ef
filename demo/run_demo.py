"""Demo entry point (filled in as the engine's parts arrive)."""
print("demo: nothing yet")
