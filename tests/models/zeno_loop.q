E<> P.Goal
/* EXPECT:T */
A[] P.Work imply P.x <= 5
/* EXPECT:T */
E<> P.Goal && P.x > 100
/* EXPECT:T */
E<> P.Goal && P.x < 5
/* EXPECT:F */
// Goal has no edge: a deadlock.
A[] !deadlock
/* EXPECT:F */
// The Zeno loop keeps P in Work for ever.
E[] P.Work
/* EXPECT:T */
A<> P.Goal
/* EXPECT:F */
P.Work --> P.Goal
/* EXPECT:F */
