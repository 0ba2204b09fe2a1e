"""A run of demo/run: the command line (cli), the simulated host set up as a player's
(host), sessions played (sessions) and checked against the staking rule (replay), the
answers worked out in a second process (worker), progress on the terminal (progress) and
the files left in the output folder (records). `python -m demo.play` is the run itself."""
