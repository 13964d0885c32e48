control: A[] A<> P.B
/* EXPECT:T */
control: A[] (!P.Dead && A<> P.B)
/* EXPECT:T */
control: A[] A<> P.Dead
/* EXPECT:F */
