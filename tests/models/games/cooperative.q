control: A<> P.Goal
/* EXPECT:F */
E<> control: A<> P.Goal
/* EXPECT:T */
E<> control: A[ !P.Blocked U P.Goal ]
/* EXPECT:T */
E<> control: A<> P.Never
/* EXPECT:F */
control: A[] !P.Blocked
/* EXPECT:F */
E<> control: A[] !P.Blocked
/* EXPECT:T */
E<> control: A[] !P.Goal
/* EXPECT:T */
