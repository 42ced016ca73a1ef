"""Installer of the Tessaly strategy into the host's interface."""
