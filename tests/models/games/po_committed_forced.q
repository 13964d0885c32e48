control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ P.C, P.L1 } control: A[] !P.Bad
/* EXPECT:F */
control: A[] !Q.Bad
/* EXPECT:T */
{ } control: A[] !Q.Bad
/* EXPECT:T */
{ Q.C } control: A[] !Q.Bad
/* EXPECT:T */
