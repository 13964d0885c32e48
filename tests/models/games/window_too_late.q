control: A<> P.Goal
/* EXPECT:F */
control: A[] !P.Bad
/* EXPECT:F */
