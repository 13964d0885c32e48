control: A<> P.goal
/* EXPECT:T */
{ } control: A<> P.goal
/* EXPECT:T */
{ P.L0 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1, P.goal } control: A<> P.goal
/* EXPECT:T */
{ P.L0, P.bad, P.goal, c0 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c1 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1 } control: A[] !P.bad
/* EXPECT:T */
{ c0 >= 1, c1 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 < 1, c1 >= 1 } control: A<> P.goal
/* EXPECT:T */
