E<> A.A3
/* EXPECT:F */
E<> A.A2 && a[0] < 5
/* EXPECT:F */
E<> A.A2 && a[0] == 5
/* EXPECT:T */
E<> B.B3
/* EXPECT:F */
E<> C.C3
/* EXPECT:F */
E<> E.E1
/* EXPECT:F */
A[] E.E0
/* EXPECT:T */
