control: A<> R1.G
/* EXPECT:T */
{ } control: A<> R1.G
/* EXPECT:T */
{ x >= 2 } control: A<> R1.G
/* EXPECT:T */
