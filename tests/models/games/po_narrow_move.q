control: A<> P.Goal
/* EXPECT:T */
{ } control: A<> P.Goal
/* EXPECT:T */
{ c >= 1 } control: A<> P.Goal
/* EXPECT:T */
{ P.Mid } control: A<> P.Goal
/* EXPECT:T */
