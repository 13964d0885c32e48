control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1, c0 >= 3 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 3, c0 >= 1 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 1, c0 >= 2 } control: A<> P.goal
/* EXPECT:T */
{ c0 < 1, c0 >= 3 } control: A<> P.goal
/* EXPECT:T */
{ c0 >= 3 } control: A<> P.goal
/* EXPECT:T */
{ } control: A<> P.goal
/* EXPECT:T */
