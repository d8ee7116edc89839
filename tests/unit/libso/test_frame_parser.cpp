#include <gtest/gtest.h>

#include <QList>

#include "frame_bytes.h"
#include "libso/frame_parser.h"

namespace {

struct Collector {
    QList<QByteArray> bodies;
    FrameParser parser{[this](const QByteArray& b) { bodies.append(QByteArray(b.constData(), b.size())); }};
};

}  // namespace

TEST(FrameParser, WaitsForTheRestOfASplitFrame) {
    Collector c;
    const QByteArray f = frame("conversationUpdate:x");
    c.parser.feed(f.left(4));
    EXPECT_TRUE(c.bodies.isEmpty());
    c.parser.feed(f.mid(4, 5));
    EXPECT_TRUE(c.bodies.isEmpty());
    c.parser.feed(f.mid(9));
    ASSERT_EQ(c.bodies.size(), 1);
    EXPECT_EQ(c.bodies[0], QByteArray("conversationUpdate:x"));
    EXPECT_EQ(c.parser.bufferedBytes(), 0);
}

TEST(FrameParser, HeaderSplitAcrossReads) {
    Collector c;
    const QByteArray f = frame("a:b");
    c.parser.feed(f.left(2));
    c.parser.feed(f.mid(2, 1));
    c.parser.feed(f.mid(3));
    ASSERT_EQ(c.bodies.size(), 1);
    EXPECT_EQ(c.bodies[0], QByteArray("a:b"));
}

TEST(FrameParser, TwoAndAHalfFramesInOneRead) {
    Collector c;
    const QByteArray third = frame("third:3");
    c.parser.feed(frame("first:1") + frame("second:2") + third.left(5));
    ASSERT_EQ(c.bodies.size(), 2);
    EXPECT_EQ(c.bodies[0], QByteArray("first:1"));
    EXPECT_EQ(c.bodies[1], QByteArray("second:2"));
    c.parser.feed(third.mid(5));
    ASSERT_EQ(c.bodies.size(), 3);
    EXPECT_EQ(c.bodies[2], QByteArray("third:3"));
}

TEST(FrameParser, ZeroLengthFrameIsConsumed) {
    Collector c;
    c.parser.feed(frame("") + frame("x:y"));
    ASSERT_EQ(c.bodies.size(), 2);
    EXPECT_TRUE(c.bodies[0].isEmpty());
    EXPECT_EQ(c.parser.bufferedBytes(), 0);
}

TEST(FrameParser, ContinuationFramesJoinIntoOneBody) {
    Collector c;
    QByteArray big = "chatMessageNew:[";
    big.append(QByteArray(150000, 'x'));
    big.append("]");
    const QByteArray stream = continued(big, 65535) + frame("after:1");
    // Feed in odd-sized chunks so that part boundaries fall anywhere.
    for (qsizetype at = 0; at < stream.size(); at += 7001) {
        c.parser.feed(stream.mid(at, 7001));
    }
    ASSERT_EQ(c.bodies.size(), 2);
    EXPECT_EQ(c.bodies[0], big);
    EXPECT_EQ(c.bodies[1], QByteArray("after:1"));
}

TEST(FrameParser, ClearForgetsPartialFramesAndBodies) {
    Collector c;
    c.parser.feed(frame("part", 2) + frame("half").left(6));
    c.parser.clear();
    c.parser.feed(frame("fresh:1"));
    ASSERT_EQ(c.bodies.size(), 1);
    EXPECT_EQ(c.bodies[0], QByteArray("fresh:1"));
}

TEST(FrameParser, HeaderAnnouncesTheLengthBigEndian) {
    const QByteArray h = FrameParser::header(1, 300);
    ASSERT_EQ(h.size(), 4);
    EXPECT_EQ(h[0], 1);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(static_cast<unsigned char>(h[2]), 1);
    EXPECT_EQ(static_cast<unsigned char>(h[3]), 44);
}
