inf{J1.Done && J2.Done}: now, cost
/* EXPECT:T */
sup{J1.Done && J2.Done}: cost
/* EXPECT:T */
sup{J1.Done && J2.Done}: now
/* EXPECT:T */
// The fastest schedule costs 4; makespan 4 at the least cost 2 is impossible.
E<> J1.Done && J2.Done && now <= 4 && cost == 4
/* EXPECT:T */
E<> J1.Done && J2.Done && now < 4
/* EXPECT:F */
E<> J1.Done && J2.Done && now <= 9 && cost == 2
/* EXPECT:F */
E<> J1.Done && J2.Done && now <= 10 && cost == 2
/* EXPECT:T */
E<> J1.Done && J2.Done && now <= 4 && cost == 6
/* EXPECT:F */
E<> J1.Done && J2.Done && now <= 5 && cost == 6
/* EXPECT:T */
A[] J1.Done && J2.Done imply now >= 4 && (cost == 2 || cost == 4 || cost == 6)
/* EXPECT:T */
A[] !(J1.OnM1 && J2.OnM1)
/* EXPECT:T */
