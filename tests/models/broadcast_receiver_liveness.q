A<> S.Done || R.Got
/* EXPECT:T */
E[] !S.Done && !R.Got
/* EXPECT:F */
S.Wait --> S.Done || R.Got
/* EXPECT:T */
A<> S.Done
/* EXPECT:F */
E<> S.Sent && R.Idle && x >= 2
/* EXPECT:F */
