control: A<> P.Goal
/* EXPECT:T */
{ P.Start } control: A<> P.Goal
/* EXPECT:F */
{ P.Start } control: A[ !P.Bad U P.Goal ]
/* EXPECT:F */
{ P.L } control: A<> P.Goal
/* EXPECT:T */
{ P.Start } control: A[] !P.Bad
/* EXPECT:T */
{ P.Start } control: A[ !P.Bad W P.Goal ]
/* EXPECT:T */
