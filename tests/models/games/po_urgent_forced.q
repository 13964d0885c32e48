control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
{ x >= 1, x >= 2 } control: A<> P.Goal
/* EXPECT:F */
