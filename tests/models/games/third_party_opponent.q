control: A<> P.G
/* EXPECT:T */
{ } control: A<> P.G
/* EXPECT:T */
{ x >= 1 } control: A<> P.G
/* EXPECT:T */
control: A[] !P.G
/* EXPECT:F */
