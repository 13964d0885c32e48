control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ x >= 1 } control: A[] !P.Bad
/* EXPECT:F */
{ P.L0, x >= 1, x >= 2 } control: A[] !P.Bad
/* EXPECT:F */
control: A[] !Q.Bad
/* EXPECT:T */
{ } control: A[] !Q.Bad
/* EXPECT:T */
{ y >= 1 } control: A[] !Q.Bad
/* EXPECT:T */
control: A<> P.Bad
/* EXPECT:T */
{ } control: A<> P.Bad
/* EXPECT:T */
