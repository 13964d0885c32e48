// The update's call returns twice its argument.
E<> P.B && n == 42
/* EXPECT:T */
// The guard's call sees the updated value.
E<> P.C
/* EXPECT:T */
A[] n == 0 || n == 42
/* EXPECT:T */
