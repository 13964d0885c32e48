// Mutual exclusion fails (see the trace in the model's comment).
A[] forall (i : pid_t) forall (j : pid_t) (P(i).cs && P(j).cs imply i == j)
/* EXPECT:F */
E<> P(1).cs && P(2).cs
/* EXPECT:T */
// All three at once: all leave A at time 0; P(1) writes at 0 and enters at 1; P(2) writes
// at 1 just after that and enters at 2; P(3) writes at 2 just after that and enters at 3.
E<> P(1).cs && P(2).cs && P(3).cs
/* EXPECT:T */
// The last writer is in id, so a process in cs with another id wrote before someone else.
E<> P(1).cs && id == 2
/* EXPECT:T */
// Entering still needs x >= 1.
A[] forall (i : pid_t) (P(i).cs imply P(i).x >= 1)
/* EXPECT:T */
A[] !deadlock
/* EXPECT:T */
