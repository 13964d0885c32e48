E<> P.req// EXPECT:TA[] P.x <= 2 \
  && id >= 0
/* a comment
over lines EXPECT:F */
E<> "text
over lines"


sup: P.x
