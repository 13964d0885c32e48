control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:F */
{ P.L0, Q.A, x >= 1 } control: A<> P.Goal
/* EXPECT:F */
control: A<> Q.Done
/* EXPECT:F */
{ } control: A<> Q.Done
/* EXPECT:F */
{ Q.A } control: A<> Q.Done
/* EXPECT:F */
control: A<> R.Goal
/* EXPECT:T */
{ } control: A<> R.Goal
/* EXPECT:T */
{ x >= 2 } control: A<> R.Goal
/* EXPECT:T */
