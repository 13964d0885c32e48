E<> Low.L1 && !High.L2
/* EXPECT:F */
E<> Mid.B1 && High.L1
/* EXPECT:F */
E<> Low.L1 && Mid.B0
/* EXPECT:F */
A[] Low.L1 imply High.L2 && Mid.B1 && Asker.A1
/* EXPECT:T */
E<> Low.L2 && Mid.B1
/* EXPECT:T */
