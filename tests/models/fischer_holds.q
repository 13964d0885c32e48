// Mutual exclusion.
A[] forall (i : pid_t) forall (j : pid_t) (P(i).cs && P(j).cs imply i == j)
/* EXPECT:T */
// Every process can enter, and two can wait with the same clock value.
E<> P(1).cs
/* EXPECT:T */
E<> P(3).cs
/* EXPECT:T */
E<> P(1).wait && P(2).wait && P(3).req
/* EXPECT:T */
// Entering needs x > K: no process is in cs less than K + 1 after its write (x is not reset
// on entering, so x > K holds all through cs).
A[] forall (i : pid_t) (P(i).cs imply P(i).x > K)
/* EXPECT:T */
// Only the process named by id can be in cs.
A[] forall (i : pid_t) (P(i).cs imply id == i)
/* EXPECT:T */
A[] !deadlock
/* EXPECT:T */
// No fairness: P(1) may stay in wait for ever while the others take turns.
P(1).req --> P(1).cs
/* EXPECT:F */
// Some process always gets into cs again (from A with id == 0 someone can always start, and
// waiting is not forced): not inevitable, all may stay in A for ever.
A<> exists (i : pid_t) P(i).cs
/* EXPECT:F */
