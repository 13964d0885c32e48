A<> Ctl.G
/* EXPECT:T */
E[] !Ctl.G
/* EXPECT:F */
Ctl.S0 --> Ctl.G
/* EXPECT:T */
E<> Env.B && Ctl.S0
/* EXPECT:F */
A<> Env.B
/* EXPECT:F */
E[] !Env.B
/* EXPECT:T */
