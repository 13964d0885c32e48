control: A<> P.G
/* EXPECT:T */
E<> P.G && Q.L0 && x == 0
/* EXPECT:T */
control: A<> P.G && Q.L0
/* EXPECT:T */
control: A<> P.G && Q.L1
/* EXPECT:T */
control: A<> P.G && Q.L0 && x > 0
/* EXPECT:T */
