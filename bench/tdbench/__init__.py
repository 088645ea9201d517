"""tdbench is bench/run's code: the inputs, the checks, the measurements and
the report, each in a module of its own, around one table of commands."""
