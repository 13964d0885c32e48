control: A[ P.L0 W P.L1 ]
/* EXPECT:F */
{ } control: A[ P.L0 W P.L1 ]
/* EXPECT:F */
{ P.L0 } control: A[ P.L0 W P.L1 ]
/* EXPECT:F */
{ } control: A[] P.L0
/* EXPECT:F */
{ } control: A[ true W P.L1 ]
/* EXPECT:T */
