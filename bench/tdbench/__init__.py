"""tdbench is bench/run's code: the tools that build and measure, the plan
(the commands, the measurements and the goals) and the tables of RESULTS.md."""
