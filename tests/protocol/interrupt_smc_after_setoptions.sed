# The number of runs an interrupted query made depends on the machine.
s/\((([0-9]+\/)?[0-9]+) runs\)/(N runs)/
s/"result":"\[[^]]*\] \(95% CI\)"/"result":"[interval] (95% CI)"/
