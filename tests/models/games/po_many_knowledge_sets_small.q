control: A[] true
/* EXPECT:T */
{ } control: A[] true
/* EXPECT:T */
{ x2 >= 2 } control: A[] not P1.L3
/* EXPECT:T */
{ x2 >= 2 } control: A[] true
/* EXPECT:T */
