E<> E.L1 && x > y
/* EXPECT:F */
E[] P.L0
/* EXPECT:T */
E<> P.G
/* EXPECT:T */
control: A<> P.G
/* EXPECT:F */
strategy S = control: A<> P.G
/* EXPECT:F */
A<> P.G under S
/* EXPECT:E */
control: A[] P.L0
/* EXPECT:T */
E<> control: A<> P.G
/* EXPECT:T */
control: A<> P.G || x == 1
/* EXPECT:T */
