#include <gtest/gtest.h>

#include <QList>

#include <cstring>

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

// A peer of the socket could announce an endless body in continuation frames: past the cap it is
// dropped whole, and the next body is read as if nothing had happened.
TEST(FrameParser, AJoinedBodyOverTheCapIsDroppedAndTheNextOneArrives) {
    Collector c;
    const QByteArray part(65535, 'x');
    const qsizetype parts = FrameParser::kMaxJoinedBody / part.size() + 2;
    for (qsizetype i = 0; i < parts; ++i) {
        c.parser.feed(frame(part, FrameParser::kMoreFollows));
        ASSERT_LE(c.parser.bufferedBytes(), FrameParser::kMaxJoinedBody)
            << "the parser holds no more than its cap";
    }
    c.parser.feed(frame("end of the big one"));
    EXPECT_TRUE(c.bodies.isEmpty());
    c.parser.feed(continued(QByteArray("next:") + QByteArray(70000, 'y'), 65535) + frame("last:1"));
    ASSERT_EQ(c.bodies.size(), 2);
    EXPECT_EQ(c.bodies[0], QByteArray("next:") + QByteArray(70000, 'y'));
    EXPECT_EQ(c.bodies[1], QByteArray("last:1"));
}

TEST(FrameParser, AJoinedBodyAtTheCapIsKept) {
    Collector c;
    const QByteArray body(FrameParser::kMaxJoinedBody, 'z');
    c.parser.feed(continued(body, 65535));
    ASSERT_EQ(c.bodies.size(), 1);
    EXPECT_EQ(c.bodies[0].size(), FrameParser::kMaxJoinedBody);
}

// A handler that clears the parser (a reconnect) ends that feed: the rest of its bytes belonged to the
// old connection and must not be handed on, and the next feed starts clean.
TEST(FrameParser, ClearDuringAFeedDropsTheRestOfThatFeed) {
    QList<QByteArray> bodies;
    FrameParser* self = nullptr;
    FrameParser parser([&](const QByteArray& b) {
        bodies.append(QByteArray(b.constData(), b.size()));
        if (b == "reconnect") {
            self->clear();
        }
    });
    self = &parser;
    parser.feed(frame("first") + frame("reconnect") + frame("stale") + frame("part", 2) +
                frame("half").left(5));
    EXPECT_EQ(bodies, (QList<QByteArray>{"first", "reconnect"}));
    EXPECT_EQ(parser.bufferedBytes(), 0);
    parser.feed(frame("fresh"));
    EXPECT_EQ(bodies, (QList<QByteArray>{"first", "reconnect", "fresh"}));
}

// A handler may keep the bodies it is handed (the dispatcher queues those behind a body still being
// read): each is its own, not a view of a read buffer that is gone when feed returns. The bytes are
// compared here, in instrumented code, so that a body pointing into freed memory is reported.
TEST(FrameParser, AKeptBodyOutlivesTheReadsThatCarriedIt) {
    QList<QByteArray> kept;
    FrameParser parser([&](const QByteArray& b) { kept.append(b); });
    parser.feed(frame("first:1") + frame("second:2"));
    const QByteArray split = frame("third:3");
    parser.feed(split.left(5));
    parser.feed(split.mid(5));
    const char* const expected[] = {"first:1", "second:2", "third:3"};
    ASSERT_EQ(kept.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i]);
        ASSERT_EQ(kept[i].size(), static_cast<qsizetype>(std::strlen(expected[i])));
        EXPECT_EQ(std::memcmp(kept[i].constData(), expected[i], std::strlen(expected[i])), 0);
    }
}
