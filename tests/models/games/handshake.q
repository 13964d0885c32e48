control: A<> A.Sent
/* EXPECT:F */
control: A[] !A.Sent
/* EXPECT:F */
E<> control: A<> A.Sent
/* EXPECT:T */
control: A<> B.Sent
/* EXPECT:T */
control: A[] !B.Sent
/* EXPECT:T */
control: A<> B.Sent && RB.Done
/* EXPECT:T */
