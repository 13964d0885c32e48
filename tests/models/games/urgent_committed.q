control: A<> C.Goal
/* EXPECT:T */
control: A<> U.Goal
/* EXPECT:F */
E<> control: A<> U.Goal
/* EXPECT:T */
control: A[] s == 0
/* EXPECT:F */
control: A[] !U.Goal
/* EXPECT:F */
control: A[] s == 0 || C.Goal
/* EXPECT:T */
