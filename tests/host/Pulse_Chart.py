"""Stand-in for the host's `Pulse_Chart` module, importable when Tessaly loads."""


class PulseChart:
    def __init__(self, title, strategy, icon, initial_balance):
        self.args = (title, strategy, icon, initial_balance)

    def update_graph(self, strategy, spins, balances, stake):
        pass

    def keep_alive(self):
        pass

    def run(self):
        pass
