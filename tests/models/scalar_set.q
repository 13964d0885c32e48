E<> forall (s : proc_t) P(s).In
/* EXPECT:T */
E<> count == 3
/* EXPECT:T */
A[] forall (s : proc_t) (P(s).Idle == !flag[s])
/* EXPECT:T */
A[] forall (s : proc_t) (holding[s] imply flag[s] && P(s).Hold)
/* EXPECT:T */
A[] forall (s : proc_t) forall (t : proc_t) (P(s).Hold && P(t).Hold imply s == t)
/* EXPECT:T */
E<> exists (s : proc_t) P(s).Hold
/* EXPECT:T */
E<> exists (s : proc_t) P(s).Hold && count < 3
/* EXPECT:F */
A[] (sum (s : proc_t) flag[s]) == count
/* EXPECT:T */
