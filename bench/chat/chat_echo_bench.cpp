// Send-to-echo through the real core library: a fresh account in a temporary folder befriends a
// corvane-peer account, opens the private chat and sends 30 texts; each is timed from the Enter key to
// the core's pushed copy showing as the newest row. Prints the median and the slowest.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "pages/chat/chat_composer.h"
#include "real_core_bench.h"

int main(int argc, char** argv) {
    QTemporaryDir dir;
    real_core_bench::Account account(dir.path());
    QApplication app(argc, argv);
    if (!account.open()) {
        return 1;
    }
    PeerProcess peer(dir.path() + QStringLiteral("/peer"), QStringLiteral("Peer"));
    if (!account.befriend(peer)) {
        return 1;
    }

    real_core_bench::ChatWindow chat(peer);
    PrivateChatPage* page = chat.page;

    std::vector<double> echoMs;
    for (int i = 0; i < 30; ++i) {
        const QString text = QStringLiteral("echo %1").arg(i);
        page->composer()->field()->setFocus();
        QTest::keyClicks(page->composer()->field(), text);
        QElapsedTimer t;
        t.start();
        QTest::keyClick(page->composer()->field(), Qt::Key_Return);
        const bool seen = spinEventLoopUntil(
            [&] {
                return !page->timeline().isEmpty() &&
                       page->timeline().messages().first().parsedContent().text == text;
            },
            20000);
        if (!seen) {
            std::fprintf(stderr, "no echo for message %d\n", i);
            return 1;
        }
        echoMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(echoMs.begin(), echoMs.end());
    std::printf("send_to_echo_ms median=%.2f max=%.2f n=%zu\n", echoMs[echoMs.size() / 2], echoMs.back(),
                echoMs.size());
    return 0;
}
