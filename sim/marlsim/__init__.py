"""Stand-ins for the Windows package managers, for running Marl on a machine without them."""
