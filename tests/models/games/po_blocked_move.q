control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ P.L0, P.T, P.Bad, c >= 1, c >= 2 } control: A[] !P.Bad
/* EXPECT:F */
control: A<> P.T
/* EXPECT:F */
{ } control: A<> P.T
/* EXPECT:F */
