E<> S1.Transm && S2.Transm
/* EXPECT:T */
E<> Bus.Collision
/* EXPECT:T */
A[] (S1.Transm && S2.Transm) imply Bus.Collision
/* EXPECT:T */
A[] Bus.Idle imply !S1.Transm && !S2.Transm
/* EXPECT:T */
// The second begin must come within SIGMA - 1 of the first.
A[] Bus.Collision imply Bus.y <= SIGMA - 1
/* EXPECT:T */
E<> Bus.Collision && Bus.y == SIGMA - 1
/* EXPECT:T */
// Busy is reached at y >= SIGMA and left when the frame ends, LAMBDA after its begin.
A[] Bus.Busy imply Bus.y >= SIGMA && Bus.y <= LAMBDA
/* EXPECT:T */
E<> S1.Retry && S2.Retry && Bus.Idle
/* EXPECT:T */
// A station sends for at most LAMBDA.
E<> S1.Transm && S1.x > LAMBDA
/* EXPECT:F */
E<> S2.Transm && Bus.Busy && now < SIGMA
/* EXPECT:F */
A[] !deadlock
/* EXPECT:T */
