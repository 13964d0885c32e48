A[] A.Start imply now == 0
/* EXPECT:T */
E<> A.Start && now > 0
/* EXPECT:F */
A[] E.E0 imply now == 0
/* EXPECT:T */
E<> E.E1 && now > 0
/* EXPECT:T */
// The broadcast reaches every receiver that can take it, and only those.
A[] A.Sent imply !B.Idle && !C.Idle
/* EXPECT:T */
E<> D.C1
/* EXPECT:F */
A[] !B.B1 || C.C1
/* EXPECT:T */
E<> B.B1 && C.C2
/* EXPECT:F */
E<> B.B2 && C.C2
/* EXPECT:T */
E<> B.B1 && E.E1
/* EXPECT:T */
E<> B.B1 && E.E0 && A.Sent
/* EXPECT:T */
E<> B.B1 && now > 0
/* EXPECT:F */
