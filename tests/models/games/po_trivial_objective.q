{ } control: A[] true
/* EXPECT:T */
{ P.Start, P.x >= 1 } control: A[] true
/* EXPECT:T */
{ P.Start } control: A[ true W false ]
/* EXPECT:T */
{ P.x >= 1 } control: A[] 1 == 1
/* EXPECT:T */
{ } control: A<> false
/* EXPECT:F */
{ P.Start, P.x >= 1 } control: A<> false
/* EXPECT:F */
{ P.Start } control: A[ true U false ]
/* EXPECT:F */
{ } control: A<> P.Goal
/* EXPECT:T */
{ } control: A[] !P.Bad
/* EXPECT:T */
{ } control: A[] !P.Goal
/* EXPECT:F */
{ P.Start } control: A<> P.Bad
/* EXPECT:F */
control: A[] true
/* EXPECT:T */
control: A<> false
/* EXPECT:F */
