control: A<> P.Goal
/* EXPECT:T */
{ } control: A<> P.Goal
/* EXPECT:T */
{ x >= 1 } control: A<> P.Goal
/* EXPECT:T */
control: A<> R.Done
/* EXPECT:T */
{ } control: A<> R.Done
/* EXPECT:T */
{ x >= 1 } control: A<> R.Done
/* EXPECT:T */
