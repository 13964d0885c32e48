E[] true
/* EXPECT:T */
A<> false
/* EXPECT:F */
P.L0 --> false
/* EXPECT:F */
A<> P.L1 && x > 100
/* EXPECT:T */
E<> P.L1 && x > 100
/* EXPECT:T */
