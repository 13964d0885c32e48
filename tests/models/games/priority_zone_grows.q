control: A<> P.G
/* EXPECT:T */
control: A<> P.G && Q.L0
/* EXPECT:F */
control: A<> P.G && Q.L1
/* EXPECT:F */
E<> P.G && Q.L1
/* EXPECT:T */
E<> P.L0 && R.R1 && x < 2
/* EXPECT:T */
