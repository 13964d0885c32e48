{ P.Risky } control: A[] !P.Bad
/* EXPECT:T */
{ } control: A[] !P.Bad
/* EXPECT:T */
{ P.Safe } control: A[ !P.Bad W P.Risky ]
/* EXPECT:T */
{ P.Risky } control: A<> P.Risky
/* EXPECT:T */
{ P.Risky } control: A<> P.Bad
/* EXPECT:F */
