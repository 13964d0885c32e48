control: A<> P.Goal
/* EXPECT:T */
control: A[] !P.Lost
/* EXPECT:T */
control: A[ P.x <= 2 U P.Goal ]
/* EXPECT:T */
control: A[ P.x < 1 U P.Goal ]
/* EXPECT:F */
control: A[ !P.Lost W P.Goal ]
/* EXPECT:T */
control: A[] P.x <= 5
/* EXPECT:F */
strategy Win = control: A<> P.Goal
/* EXPECT:T */
control_t*: A<> P.Goal
/* EXPECT:T */
control_t*(1, 0): A<> P.Goal
/* EXPECT:T */
control_t*(0, 1): A<> P.Goal
/* EXPECT:F */
control_t*: A[ P.x < 1 U P.Goal ]
/* EXPECT:F */
