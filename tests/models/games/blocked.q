control: A<> P.Goal
/* EXPECT:F */
control: A[] !P.Goal
/* EXPECT:T */
E<> P.Goal
/* EXPECT:T */
