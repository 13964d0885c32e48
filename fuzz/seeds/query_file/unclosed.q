E<> P.req \   
E<> (
// EXPECT:T
/* unclosed
E<> P.A