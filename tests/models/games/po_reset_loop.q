control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:F */
control: A<> P.Done
/* EXPECT:F */
{ } control: A<> P.Done
/* EXPECT:F */
{ x >= 2 } control: A<> P.Done
/* EXPECT:F */
control: A[] !P.Done
/* EXPECT:F */
{ } control: A[] !P.Done
/* EXPECT:F */
