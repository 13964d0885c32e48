A<> P.L1
/* EXPECT:F */
E[] true
/* EXPECT:T */
A<> R.L2 && Q.L1
/* EXPECT:T */
R.L1 --> R.L2
/* EXPECT:T */
sup: v
/* EXPECT:T */
A[] v <= 1
/* EXPECT:T */
E[] v == 0
/* EXPECT:F */
