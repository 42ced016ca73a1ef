"""Demo entry point (filled in as the engine's parts arrive)."""
import installer_demo

print("demo: nothing yet")
installer_demo.main()
