control: A[] not P.Bad
/* EXPECT:T */
{ } control: A[] not P.Bad
/* EXPECT:T */
{ x >= 1 } control: A[] not P.Bad
/* EXPECT:T */
E<> P.Bad
/* EXPECT:T */
