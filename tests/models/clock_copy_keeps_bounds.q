E<> P.L3
/* EXPECT:F */
A[] !P.L3
/* EXPECT:T */
E<> P.L2 && x < 5
/* EXPECT:F */
E<> P.L2 && x == 5
/* EXPECT:T */
inf{P.L2}: x
/* EXPECT:T */
