control: A<> Robot.Through
/* EXPECT:T */
{ Door.Opened } control: A<> Robot.Through
/* EXPECT:T */
{ isOpen == 1 } control: A[ !Robot.Crash U Robot.Through ]
/* EXPECT:T */
{ } control: A<> Robot.Through
/* EXPECT:F */
{ Door.Shut } control: A<> Robot.Through
/* EXPECT:F */
{ Door.Opened } control: A[] !Robot.Crash
/* EXPECT:T */
