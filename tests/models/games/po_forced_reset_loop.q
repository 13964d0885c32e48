control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:F */
{ Q.Wait, x < 1 } control: A<> P.Goal
/* EXPECT:F */
