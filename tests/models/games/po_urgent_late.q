control: A<> Q.Goal
/* EXPECT:T */
{ } control: A<> Q.Goal
/* EXPECT:T */
{ y >= 2 } control: A<> Q.Goal
/* EXPECT:T */
