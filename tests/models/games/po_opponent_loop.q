control: A<> P.Goal
/* EXPECT:T */
{ } control: A<> P.Goal
/* EXPECT:T */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:T */
control: A<> P.Late
/* EXPECT:F */
{ } control: A<> P.Late
/* EXPECT:F */
{ x >= 3, x >= 4 } control: A<> P.Late
/* EXPECT:F */
control: A<> (P.Goal || P.Late)
/* EXPECT:T */
{ } control: A<> (P.Goal || P.Late)
/* EXPECT:T */
