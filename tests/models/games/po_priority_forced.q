control: A[] not P1.L1
/* EXPECT:F */
{ } control: A[] not P1.L1
/* EXPECT:F */
{ P3.L1 } control: A[] not P1.L1
/* EXPECT:F */
{ P3.L1, x0 >= 1 } control: A[] not P1.L1
/* EXPECT:F */
E<> P1.L1 && P3.L0
/* EXPECT:T */
E<> P1.L1 && P3.L1
/* EXPECT:F */
