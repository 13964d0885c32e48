control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ x >= 1, x >= 2 } control: A[] !P.Bad
/* EXPECT:F */
