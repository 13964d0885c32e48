inf{P.L1}: x
/* EXPECT:T */
sup{P.L2}: x
/* EXPECT:T */
inf{P.L3}: x
/* EXPECT:T */
inf{S.B}: y
/* EXPECT:T */
inf{S.B && R.A}: y
/* EXPECT:T */
E<> P.L1 && x == 0
/* EXPECT:T */
E<> S.B && y == 0
/* EXPECT:T */
