E<> P3.L1 && deadlock
/* EXPECT:T */
A[] !(P3.L1 && deadlock)
/* EXPECT:F */
E<> P1.L2 && deadlock
/* EXPECT:T */
E<> P3.L1 && P1.L2 && x0 == 4 && x2 < 1
/* EXPECT:T */
E<> deadlock
/* EXPECT:T */
