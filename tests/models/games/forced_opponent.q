control: A<> P.Goal
/* EXPECT:T */
control: A<> Q.Goal
/* EXPECT:F */
control: A<> R.Goal
/* EXPECT:F */
control: A[] !P.Goal
/* EXPECT:F */
control: A[] !R.Stuck
/* EXPECT:F */
control: A[] !Q.Goal
/* EXPECT:F */
E<> control: A<> R.Goal
/* EXPECT:T */
