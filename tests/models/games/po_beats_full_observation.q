control: A<> P.G
/* EXPECT:F */
{ v == 1 } control: A<> P.G
/* EXPECT:F */
{ Q.Q2 } control: A<> P.G
/* EXPECT:F */
{ } control: A<> P.G
/* EXPECT:F */
