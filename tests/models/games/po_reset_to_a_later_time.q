control: A<> P.Goal
/* EXPECT:T */
{ } control: A<> P.Goal
/* EXPECT:T */
{ Q.B } control: A<> P.Goal
/* EXPECT:T */
{ x >= 2, P.L0 } control: A<> P.Goal
/* EXPECT:T */
