control: A<> P.goal
/* EXPECT:T */
{ } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 2 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1, c0 >= 2 } control: A<> P.goal
/* EXPECT:T */
{ c0 < 1, P.L0 } control: A<> P.goal
/* EXPECT:T */
control: A[] not P.bad
/* EXPECT:T */
{ } control: A[] not P.bad
/* EXPECT:T */
{ c0 >= 1 } control: A[] not P.bad
/* EXPECT:T */
{ c0 >= 2 } control: A[] not P.bad
/* EXPECT:T */
{ c0 < 1 } control: A[] not P.bad
/* EXPECT:T */
{ c0 >= 1, c0 < 2, P.goal } control: A[] not P.bad
/* EXPECT:T */
