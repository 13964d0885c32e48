// S2 may send first: S1 has no receiving edge and stays idle, and R joins when x >= 5.
E<> S2.Sent && S1.Idle
/* EXPECT:T */
E<> S2.Sent && S1.Idle && R.Got
/* EXPECT:T */
E<> S2.Sent && S1.Idle && R.Idle
/* EXPECT:T */
// S1 sent, then S2 (which no longer hears anything).
E<> S1.Sent && S2.Sent
/* EXPECT:T */
// S2 hears only S1, and an idle S2 must hear it.
E<> S2.Heard && S1.Idle
/* EXPECT:F */
E<> S1.Sent && S2.Idle
/* EXPECT:F */
E<> S1.Sent && S2.Heard && R.Got
/* EXPECT:T */
A[] R.Got imply x >= 5
/* EXPECT:T */
