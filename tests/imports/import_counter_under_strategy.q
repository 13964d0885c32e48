// The strategy reaches C by the two moves, each right after a strict bound.
strategy S = control: A<> P.C
/* EXPECT:T */
// Between the two moves of a run the library was called once: by the second move itself.
Pr[<=10](<> P.C && gap == 1) under S
/* EXPECT:1 */
E[<=10; 20](max: gap) under S
/* EXPECT:1 */
