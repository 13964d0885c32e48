control: A<> P.Goal
/* EXPECT:T */
{ } control: A<> P.Goal
/* EXPECT:T */
{ P.L1 } control: A<> P.Goal
/* EXPECT:T */
{ x >= 2 } control: A<> P.Goal
/* EXPECT:T */
{ P.L0, x >= 1, x >= 3 } control: A<> P.Goal
/* EXPECT:T */
