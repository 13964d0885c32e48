// At most one train crosses.
A[] forall (i : id_t) forall (j : id_t) (Train(i).Cross && Train(j).Cross imply i == j)
/* EXPECT:T */
E<> Train(0).Cross
/* EXPECT:T */
E<> Train(2).Cross
/* EXPECT:T */
E<> Train(0).Cross && Train(1).Stop && Train(2).Stop
/* EXPECT:T */
E<> Gate.len == N
/* EXPECT:T */
// A crossing train heads the queue. A stopped train heads it only between the leave of the
// train before it and the go it is sent at once (go is urgent), with the gate in Free.
A[] forall (i : id_t) (Train(i).Cross imply Gate.list[0] == i)
/* EXPECT:T */
A[] forall (i : id_t) (Train(i).Stop imply Gate.len >= 2 || Gate.Free)
/* EXPECT:T */
E<> Train(0).Stop && Gate.len == 1
/* EXPECT:T */
A[] Gate.len == 0 imply (forall (i : id_t) Train(i).Safe)
/* EXPECT:T */
// A train in Start was sent go, so it heads the queue and no other train crosses.
E<> Train(0).Cross && Train(1).Start
/* EXPECT:F */
E<> Train(1).Appr && Train(1).x > 20
/* EXPECT:F */
A[] !deadlock
/* EXPECT:T */
// The queue is served in order and every location of a served train has a deadline.
Train(0).Appr --> Train(0).Cross
/* EXPECT:T */
