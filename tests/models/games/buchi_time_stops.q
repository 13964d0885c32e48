control: A<> P1.L1
/* EXPECT:T */
control: A[] A<> P1.L1
/* EXPECT:F */
control: A[] (true && A<> P1.L1)
/* EXPECT:F */
strategy S = control: A[] A<> P1.L1
/* EXPECT:F */
E[] P1.L1 under S
/* EXPECT:E */
