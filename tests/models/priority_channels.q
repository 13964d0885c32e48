E<> P.PA
/* EXPECT:F */
E<> Q.QA
/* EXPECT:F */
E<> P.PB
/* EXPECT:T */
E<> P.P2 && Q.Q2
/* EXPECT:T */
// R moves only once neither a nor b can be taken.
E<> R.R1 && !P.P2
/* EXPECT:F */
A[] R.R1 imply P.P2 && Q.Q2
/* EXPECT:T */
E<> R.R1
/* EXPECT:T */
