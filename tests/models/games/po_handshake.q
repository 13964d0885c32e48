control: A<> P.Goal
/* EXPECT:F */
{ P.L0, P.Bad, P.Goal, Q.Q0, Q.Q1, x >= 1, x >= 2 } control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
control: A[] !P.Bad
/* EXPECT:F */
{ P.L0, P.Bad, P.Goal, x >= 1, x >= 2 } control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
control: A<> (P.Goal || P.Bad)
/* EXPECT:T */
{ } control: A<> (P.Goal || P.Bad)
/* EXPECT:T */
{ P.Bad } control: A<> (P.Goal || P.Bad)
/* EXPECT:T */
