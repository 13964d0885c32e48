control: A[ P.L0 U P.L1 ]
/* EXPECT:F */
{ } control: A[ P.L0 U P.L1 ]
/* EXPECT:F */
{ P.L0 } control: A[ P.L0 U P.L1 ]
/* EXPECT:F */
{ } control: A[ false U P.L1 ]
/* EXPECT:F */
{ } control: A[ true U P.L1 ]
/* EXPECT:T */
{ } control: A[ P.L0 W P.L1 ]
/* EXPECT:T */
{ P.L0 } control: A[ P.L0 W P.L1 ]
/* EXPECT:T */
