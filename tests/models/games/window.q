control: A<> P.Goal
/* EXPECT:T */
control: A[] !P.Bad
/* EXPECT:T */
