control: A<> P1.G
/* EXPECT:F */
{ P2.U } control: A<> P1.G
/* EXPECT:F */
{ P1.L0, P2.U, x >= 1 } control: A<> P1.G
/* EXPECT:F */
{ } control: A<> P1.G
/* EXPECT:F */
E<> control: A<> P1.G
/* EXPECT:T */
