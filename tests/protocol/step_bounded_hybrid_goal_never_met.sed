# Where the integration budget ran out depends on the step sizes the integration chose.
s/H\.t=[0-9.e+-]+ /H.t=… /g
