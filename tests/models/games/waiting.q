control: A[] !P.Bad
/* EXPECT:T */
control: A<> P.Trap
/* EXPECT:T */
control: A<> P.Bad
/* EXPECT:F */
