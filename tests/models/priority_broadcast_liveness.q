E[] true
/* EXPECT:T */
A<> false
/* EXPECT:F */
E[] P.L1
/* EXPECT:F */
A<> P.L0
/* EXPECT:T */
A<> P.L1
/* EXPECT:T */
E[] R.L0
/* EXPECT:T */
E<> P.L1 && x > 10
/* EXPECT:T */
P.L0 --> false
/* EXPECT:F */
P.L0 --> P.L1
/* EXPECT:T */
E[] true
/* EXPECT:T */
