control: A<> P.goal
/* EXPECT:F */
{ } control: A<> P.goal
/* EXPECT:F */
{ c0 >= 1 } control: A<> P.goal
/* EXPECT:F */
{ c0 >= 2 } control: A<> P.goal
/* EXPECT:F */
{ c0 >= 1, c0 >= 2 } control: A<> P.goal
/* EXPECT:F */
{ c0 < 1, P.L0 } control: A<> P.goal
/* EXPECT:F */
control: A[] not P.bad
/* EXPECT:F */
{ } control: A[] not P.bad
/* EXPECT:F */
{ c0 >= 1 } control: A[] not P.bad
/* EXPECT:F */
{ c0 >= 2 } control: A[] not P.bad
/* EXPECT:F */
{ c0 < 1 } control: A[] not P.bad
/* EXPECT:F */
{ c0 >= 1, c0 < 2, P.goal } control: A[] not P.bad
/* EXPECT:F */
