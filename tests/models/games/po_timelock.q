control: A<> P.Goal
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:F */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:F */
control: A<> R.Done
/* EXPECT:T */
{ } control: A<> R.Done
/* EXPECT:T */
{ x >= 1 } control: A<> R.Done
/* EXPECT:T */
