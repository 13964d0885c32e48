control: A<> P.B
/* EXPECT:T */
control: A[] A<> P.B
/* EXPECT:F */
