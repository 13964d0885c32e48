control: A<> P.G
/* EXPECT:T */
{ } control: A<> P.G
/* EXPECT:T */
{ y >= 1 } control: A<> P.G
/* EXPECT:T */
