control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ P.Wait, Q.Ready, x >= 1, x >= 2, x >= 3 } control: A[] !P.Bad
/* EXPECT:F */
E<> control: A[] !P.Bad
/* EXPECT:F */
