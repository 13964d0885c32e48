# The drawn delays, and which of the two receivers joins the handshake, vary with the seed.
s/"delay":[-+.e0-9]+/"delay":…/g
s/"procnum":[12],"eid":0/"procnum":R,"eid":0/g
