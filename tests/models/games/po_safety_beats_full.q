control: A[] not P.Bad
/* EXPECT:F */
{ P.L1 } control: A[] not P.Bad
/* EXPECT:F */
{ P.L0 } control: A[] not P.Bad
/* EXPECT:F */
{ } control: A[] not P.Bad
/* EXPECT:F */
