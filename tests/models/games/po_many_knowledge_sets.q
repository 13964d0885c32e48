{ x0 >= 2, x2 >= 2 } control: A[] true
/* EXPECT:T */
{ x0 >= 2, x2 >= 2 } control: A<> false
/* EXPECT:F */
control: A[] not P1.L3
/* EXPECT:T */
