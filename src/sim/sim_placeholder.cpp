// Replaced by the simulated instrument.
