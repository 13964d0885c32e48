E<> deadlock
/* EXPECT:T */
A[] !deadlock
/* EXPECT:F */
E<> P.HasA && Q.HasB
/* EXPECT:T */
A[] (P.HasA && Q.HasB) imply deadlock
/* EXPECT:T */
A[] deadlock imply P.HasA && Q.HasB
/* EXPECT:T */
E<> P.HasBoth
/* EXPECT:T */
E<> Q.HasBoth
/* EXPECT:T */
A[] !(P.HasBoth && Q.HasBoth)
/* EXPECT:T */
E<> P.HasBoth && deadlock
/* EXPECT:F */
