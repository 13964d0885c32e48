strategy S = control: A[] !P.Bad
/* EXPECT:T */
E<> P.Goal && v == 1 under S
/* EXPECT:F */
E<> P.Goal under S
/* EXPECT:T */
E<> P.Goal && v == 0 under S
/* EXPECT:T */
