control: A[] !P.Bad
/* EXPECT:F */
{ } control: A[] !P.Bad
/* EXPECT:F */
{ x < 3 } control: A[] !P.Bad
/* EXPECT:F */
{ Q.Wait, x < 3 } control: A[] !P.Bad
/* EXPECT:F */
{ x < 2 } control: A[] !P.Bad
/* EXPECT:F */
{ x < 3 } control: A[] !(P.Bad && x < 3)
/* EXPECT:T */
control: A[] !(P.Bad && x < 3)
/* EXPECT:T */
