/*
 * Checks the recovery area: RecoveryState's text rules first, then the recovery phrase page, the
 * restore page, the backup page and the account security entry rows. Each fixture derives from
 * RecoveryFixture. A test sets the core's replies (syncReplies for blocking calls, replies for
 * async ones) before a page is pushed onto the navigator. It then drives the page through clicks
 * and setters, and checks the toast log through last() and toasts, the core's call records, the
 * keychain entries and the navigator stack. Dialog widgets are found by object name through
 * inDialog, and async work is waited on with spinUntil and drainEvents.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QLineEdit>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "l10n/current_localizations.h"
#include "pages/security/account_security_page.h"
#include "pages/security/advanced_mnemonic_page.h"
#include "pages/security/backup_setup_page.h"
#include "pages/security/mnemonic_page.h"
#include "pages/security/recovery_state.h"
#include "pages/security/recovery_widgets.h"
#include "pages/shell/home_page.h"
#include "platform/sensitive_clipboard.h"
#include "recovery_fixture.h"
#include "services/detached.h"
#include "ui/top_capsule.h"
#include "util/toast.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

// Twelve words joined by single spaces; tests split it on ' ' to get the twelve field texts and
// compare it with the mnemonic the core receives.
const QString kPhrase =
    QStringLiteral("abandon ability able about above absent absorb abstract absurd abuse access accident");

// ---- The rules without pixels ----

TEST(RecoveryState, SizesReadAsTheScreensShowThem) {
    // Each row pairs an optional byte count with the text the screens should show; a missing size
    // reads as no text at all.
    struct Case {
        std::optional<qint64> bytes;
        QString backup;
    };
    // Worked boundaries: 1536 / 1024 = 1.5 gives "1.5 KB"; 1048575 is one byte short of 1 MiB, so
    // it stays in KB yet rounds up to "1024.0 KB"; 1073741824 is exactly 1 GiB and is the first
    // value written in GB, with two decimals.
    const std::vector<Case> cases = {{std::nullopt, ""},     {512, "512 B"},      {1536, "1.5 KB"},
                                     {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"},
                                     {1073741824, "1.00 GB"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecoveryState::formatSize(c.bytes), c.backup) << c.backup.toStdString();
    }
    // The archive size uses a different boundary: exactly 1 GiB still reads in MB with two
    // decimals, and only one byte more switches to GB.
    EXPECT_EQ(RecoveryState::archiveSizeText(1073741824), QStringLiteral("1024.00 MB"));
    EXPECT_EQ(RecoveryState::archiveSizeText(1073741825), QStringLiteral("1.00 GB"));
    EXPECT_EQ(RecoveryState::archiveSizeText(0), QStringLiteral("0.00 MB"));
    // The name carries the timestamp as year-month-day, an underscore, then hour-minute-second,
    // all zero padded, so 9:05:07 becomes 090507.
    EXPECT_EQ(RecoveryState::backupFileName(QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7))),
              QStringLiteral("corvane_backup_20250303_090507.cva"));
}

TEST(RecoveryState, TypedWordsBecomeOnePhrase) {
    // Twelve distinct field texts, w0 to w11, so any word that moves or is lost shows in the join.
    QStringList fields;
    for (int i = 0; i < 12; ++i) {
        fields.append(QStringLiteral("w%1").arg(i));
    }
    // Two words in one field and an empty field between filled ones: still twelve words, and the
    // spacing typed is what the core judges.
    QStringList mixed = fields;
    // Field 3 holds two words with a double space inside and spaces at its ends; field 6 is left
    // empty.
    mixed[3] = QStringLiteral(" w3  x ");
    mixed[6] = QString();
    const QString joined = RecoveryState::joinedPhrase(mixed);
    // Ten single-word fields plus the two words of field 3 plus none from field 6 make twelve.
    EXPECT_EQ(RecoveryState::words(joined).size(), 12);
    // Each field is trimmed at its ends and fields are joined by one space: " w3  x " becomes "w3
    // x", then " w4" follows. The empty field 6 still adds its separator, giving "w5  w7".
    EXPECT_TRUE(joined.contains(QStringLiteral("w3  x w4")));
    EXPECT_TRUE(joined.contains(QStringLiteral("w5  w7")));
    QStringList thirteen = fields;
    thirteen[0] = QStringLiteral("a b");
    // One extra word in any field pushes the count to thirteen, which the restore refuses.
    EXPECT_EQ(RecoveryState::words(RecoveryState::joinedPhrase(thirteen)).size(), 13);
    // Spaces and newlines alone give no words at all.
    EXPECT_TRUE(RecoveryState::words(QStringLiteral(" \n ")).isEmpty());

    const QString fifteen = QStringLiteral("a b c d e f g h i j k l m n o");
    // Fifteen pasted words fill only the twelve fields; the twelfth letter "l" lands last and m, n
    // and o are dropped.
    const auto filled = RecoveryState::autoFill(fifteen, fields);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->size(), 12);
    EXPECT_EQ(filled->last(), QStringLiteral("l"));
    // Tabs, runs of spaces and newlines all separate words; five words replace the first five
    // fields, and the other seven keep their current text.
    const auto five = RecoveryState::autoFill(QStringLiteral("\ta b  c d e\n"), fields);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->mid(0, 5), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(five->mid(5), fields.mid(5));
    // White space alone yields no value, so a caller leaves the fields as they are.
    EXPECT_FALSE(RecoveryState::autoFill(QStringLiteral("   "), fields));
}

// A non-empty core message is shown verbatim; an empty one falls back to the catalogue's general
// failure text for that flow.
TEST(RecoveryState, RefusalsShowTheCoresReasonOrTheGeneralFailure) {
    const QString timeout = QStringLiteral("Service timeout");
    EXPECT_EQ(RecoveryState::restoreRefusal(timeout), timeout);
    EXPECT_EQ(RecoveryState::restoreRefusal(QString()), l10n().restoreFailed());
    EXPECT_EQ(RecoveryState::backupRefusal(timeout), timeout);
    EXPECT_EQ(RecoveryState::backupRefusal(QString()), l10n().backupFailed());
}

// ---- The recovery phrase page ----

class MnemonicPageTest : public RecoveryFixture {
protected:
    // The phrase reply is set before the page is created and pushed, so the page's first read of
    // storage.getMnemonic gets it and isDeleted() is settled right after push.
    MnemonicPage* open(const QString& phrase) {
        core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", phrase}});
        auto* page = new MnemonicPage();
        navigator->push(page);
        return page;
    }
    QPlainTextEdit* field() { return inDialog<QPlainTextEdit>(QStringLiteral("deletePhraseField")); }
    QLabel* error() { return inDialog<QLabel>(QStringLiteral("deletePhraseError")); }
    // Sets the text directly rather than typing it, clicks the dialog's confirm button, then
    // drains events so the verify and clear calls and their toasts have run before the checks.
    void typeAndConfirm(const QString& text) {
        field()->setPlainText(text);
        QTest::mouseClick(inDialog<QAbstractButton>(QStringLiteral("verifyAndDelete")), Qt::LeftButton);
        drainEvents();
    }
};

TEST_F(MnemonicPageTest, TheBoxRevealsAndHidesAndTheCopyIsASecretThatGoesAway) {
    // A 50 ms clearing delay lets the test watch the clipboard empty; the last line restores 60000
    // ms so later tests do not see their clipboard cleared.
    SensitiveClipboard::setClearAfterForTest(std::chrono::milliseconds(50));
    // The stored phrase carries leading spaces and a trailing newline, so display and copy can be
    // told apart.
    auto* page = open(QStringLiteral("  ") + kPhrase + QStringLiteral("\n"));
    EXPECT_FALSE(page->isDeleted());
    auto* box = page->findChild<PhraseBox*>();
    auto* copy = page->findChild<QAbstractButton*>(QStringLiteral("copyAllWords"));
    // Hidden by default: no words are shown and the copy button stays hidden until the box is
    // clicked.
    EXPECT_TRUE(box->shownWords().isEmpty());
    EXPECT_FALSE(copy->isVisibleTo(page));
    QTest::mouseClick(box, Qt::LeftButton);
    // The shown words equal a single-space split of the phrase, so the padding around the stored
    // text never appears as words.
    EXPECT_EQ(box->shownWords(), kPhrase.split(' '));
    EXPECT_TRUE(copy->isVisibleTo(page));
    QTest::mouseClick(copy, Qt::LeftButton);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Copied as stored, not re-spaced, and marked for clipboard managers.
    EXPECT_EQ(data->text(), QStringLiteral("  ") + kPhrase + QStringLiteral("\n"));
    EXPECT_EQ(data->data(QString::fromLatin1(SensitiveClipboard::kHintFormat)), QByteArrayLiteral("secret"));
    EXPECT_EQ(last(), "success: " + l10n().recoveryPhraseCopied());
    // With a 50 ms delay the copied secret must be gone well inside the 3 s limit.
    EXPECT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }, 3000));

    // What the user copies afterwards is theirs: a later clearing leaves it.
    QTest::mouseClick(copy, Qt::LeftButton);
    // The user's own text replaces the second copy; 120 ms is more than twice the clearing delay,
    // so a pending clear has had time to run and must leave "mine" in place.
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    QTest::qWait(120);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("mine"));

    // A second click on the box hides the words and the copy button again.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->shownWords().isEmpty());
    EXPECT_FALSE(copy->isVisibleTo(page));
    SensitiveClipboard::setClearAfterForTest(std::chrono::milliseconds(60000));
}

TEST_F(MnemonicPageTest, NoPhraseOrAFailedReadShowsTheDeletedView) {
    EXPECT_TRUE(open(QString())->isDeleted());
    // A refused read is set after the first page, because open() would overwrite it; code 409 must
    // also lead to the deleted view.
    core->syncReplies["storage.getMnemonic"] = refused(409);
    auto* page = new MnemonicPage();
    navigator->push(page);
    EXPECT_TRUE(page->isDeleted());
}

TEST_F(MnemonicPageTest, RemovalAsksForThePhraseAndKeepsTheDialogUntilItIsDone) {
    auto* page = open(kPhrase);
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("deleteRecoveryPhrase")),
                      Qt::LeftButton);
    ASSERT_NE(field(), nullptr);
    // "Verify & Delete" as written: its "&" is no shortcut mark, which would hide it.
    QAccessibleInterface* confirm =
        QAccessible::queryAccessibleInterface(inDialog<QAbstractButton>(QStringLiteral("verifyAndDelete")));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(QAccessible::Name), l10n().verifyAndDelete());

    // A wrong phrase: the catalogue's error, nothing removed; typing takes the error away.
    core->syncReplies["storage.verifyMnemonic"] = refused(463, QStringLiteral("the phrase does not match"));
    typeAndConfirm(QStringLiteral("wrong words"));
    EXPECT_EQ(error()->text(), l10n().mnemonicMismatch());
    EXPECT_TRUE(error()->isVisibleTo(field()->parentWidget()));
    // A failed verify never reaches storage.clearMnemonic.
    EXPECT_EQ(core->syncCount("storage.clearMnemonic"), 0);
    // One key press in the field hides the error.
    QTest::keyClick(field(), Qt::Key_A);
    EXPECT_FALSE(error()->isVisibleTo(field()->parentWidget()));

    // The typed phrase is trimmed at its ends and sent as typed inside.
    core->syncReplies["storage.verifyMnemonic"] = ok();
    // A refused clear with no message gives the "Clear failed" toast.
    core->syncReplies["storage.clearMnemonic"] = refused(409, QString());
    typeAndConfirm(QStringLiteral("\n  ") + kPhrase + QStringLiteral("  \n"));
    // The verify call is the second-to-last sync call, since the clear follows it. Its mnemonic
    // argument is kPhrase with the newlines and spaces at both ends removed.
    EXPECT_EQ(QJsonDocument::fromJson(core->syncCalls.at(core->syncCalls.size() - 2).arguments.toUtf8())
                  .object()
                  .value("mnemonic")
                  .toString(),
              kPhrase);
    EXPECT_EQ(last(), QStringLiteral("error: Clear failed"));
    EXPECT_TRUE(dialogOpen());
    EXPECT_FALSE(page->isDeleted());

    // A new identity that cannot be stored: the old one still holds the phrase, so no success.
    core->syncReplies["storage.clearMnemonic"] = ok({{"identity_json", "{\"id\":\"new\"}"}});
    keychain->setFailing(true);
    typeAndConfirm(kPhrase);
    EXPECT_TRUE(last().startsWith(QStringLiteral("error: ")));
    EXPECT_FALSE(page->isDeleted());
    EXPECT_TRUE(dialogOpen());

    // With the keychain working, the new identity is stored, the page turns to its deleted view,
    // and the dialog closes after a delay, hence the spinUntil.
    keychain->setFailing(false);
    typeAndConfirm(kPhrase);
    EXPECT_TRUE(page->isDeleted());
    EXPECT_EQ(keychain->entries().value(QStringLiteral("orlimo_identity")),
              QStringLiteral("{\"id\":\"new\"}"));
    EXPECT_EQ(last(), "success: " + l10n().recoveryPhraseDeleted());
    EXPECT_TRUE(spinUntil([&] { return !dialogOpen(); }, 3000));
}

// ---- Restore ----

class RestorePageTest : public RecoveryFixture {
protected:
    // A plain widget pushed under the restore page stands for an earlier route, so the success
    // test can check that every route is replaced by home (depth 1).
    void SetUp() override {
        RecoveryFixture::SetUp();
        registration = new QWidget();
        navigator->push(registration);
        page = new AdvancedMnemonicPage();
        navigator->push(page);
        drainEvents();
    }
    void fillTwelve() { page->setWordTexts(kPhrase.split(' ')); }
    // A click where the user would make it: the window finds the widget under the point.
    void clickWindowAt(const QPoint& at) {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window.windowHandle(), &event);
        }
    }
    QJsonObject restoreBody() { return core->lastAsyncBody(QStringLiteral("public.restoreAccount")); }
    // Writes a file of the given size into the temporary directory and queues it as the picker's
    // next result. A failed ASSERT here returns only from this helper.
    void pick(const QString& name, qint64 size) {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(size);
        f.close();
        picker->next = PickedFile{name, dir.filePath(name)};
    }
    // Starts the restore; a dialog asking to go on without an archive is answered with `proceed`.
    void start(std::optional<bool> proceed = std::nullopt) {
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startRestore")), Qt::LeftButton);
        if (proceed) {
            auto* b = inDialog<QAbstractButton>(*proceed ? QStringLiteral("restoreContinue")
                                                         : QStringLiteral("restoreCancel"));
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        }
        // Waits, for at most 3 s, until the page has left the top or stopped restoring. The result
        // is not checked here; the callers' own expectations catch a timeout.
        spinUntil([&] { return navigator->top() != page || !page->isRestoring(); }, 3000);
        drainEvents();
    }

    QTemporaryDir dir;
    QWidget* registration = nullptr;
    AdvancedMnemonicPage* page = nullptr;
};

TEST_F(RestorePageTest, OnlyTwelveWordsFromTheFieldsStartARestore) {
    // The paste box text is ignored by the restore; only the twelve fields count, so an empty grid
    // gives the enter-all-12 notice.
    page->setPasteText(kPhrase);  // never read by the restore itself
    start();
    EXPECT_EQ(last(), "info: " + l10n().enterAll12MnemonicWords());
    QStringList words = kPhrase.split(' ');
    // Two words in field 0 make thirteen, which is refused the same way, and no restore call is
    // made.
    words[0] = QStringLiteral("abandon extra");
    page->setWordTexts(words);
    start();
    EXPECT_EQ(last(), "info: " + l10n().enterAll12MnemonicWords());
    EXPECT_EQ(core->asyncCount(QStringLiteral("public.restoreAccount")), 0);

    // Without an archive the consequences are shown first; cancelling starts nothing.
    fillTwelve();
    start(false);
    EXPECT_EQ(core->asyncCount(QStringLiteral("public.restoreAccount")), 0);
}

// While a capsule shows, only the capsule takes clicks: Start Restore at the end of the bar, beside
// the capsule its first press raised, takes the second press as if no capsule were there.
TEST_F(RestorePageTest, TheButtonBesideACapsuleTakesItsPress) {
    // Widens the window and lays the navigator over it, so the button and capsule positions are
    // read from a settled layout.
    window.resize(900, 800);
    navigator->setGeometry(window.rect());
    drainEvents();
    // Logs each info toast and also calls the real ::showInfo, so an actual capsule appears and
    // can sit over the window.
    ShellServices::current().showInfo = [this](QWidget* context, const QString& text) {
        toasts.append("info: " + text);
        ::showInfo(context, text);
    };
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("startRestore"));
    const QPoint at = button->mapTo(&window, button->rect().center());
    // The first press raises a capsule; the second must still reach the button, and each press
    // adds exactly one toast.
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        clickWindowAt(at);
        drainEvents();
        EXPECT_EQ(toasts.size(), press) << "the press did not reach Start Restore";
        ASSERT_NE(currentTopCapsule(), nullptr);
        // In its place, the capsule leaves the button beside it in reach.
        ASSERT_TRUE(spinUntil([] { return currentTopCapsule()->y() == TopCapsule::kTopMargin; }));
        EXPECT_EQ(window.childAt(at), button);
    }
    // The capsule itself still takes its own tap.
    TopCapsule* capsule = currentTopCapsule();
    // A press on the capsule's own centre starts its dismissal and reaches no button, so the toast
    // count stays at two.
    clickWindowAt(capsule->geometry().center());
    EXPECT_TRUE(capsule->isDismissing());
    EXPECT_EQ(toasts.size(), 2);
}

TEST_F(RestorePageTest, PastingFillsTheFieldsAndReturnsToTheGrid) {
    // Every field is preset to "old" and the page is switched to paste mode before parsing.
    page->setWordTexts(QStringList(12, QStringLiteral("old")));
    page->setGridMode(false);
    page->setPasteText(QStringLiteral("a b c d e"));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("parseAndFill")), Qt::LeftButton);
    EXPECT_TRUE(page->isGridMode());
    // Five pasted words replace the first five fields; the sixth keeps "old", and the page returns
    // to the grid.
    EXPECT_EQ(page->wordTexts().mid(0, 6), (QStringList{"a", "b", "c", "d", "e", "old"}));
    EXPECT_EQ(last(), "success: " + l10n().mnemonicFilledClearClipboard());
    // After filling, the clipboard must no longer hold the pasted words.
    EXPECT_EQ(QGuiApplication::clipboard()->text().contains(QStringLiteral("a b c")), false);
}

// A word's descenders are drawn whole: "frog" must not read "froq". The lowest inked row of a word
// with descenders lies well below that of one without them.
TEST_F(RestorePageTest, AWordCellDrawsItsDescenders) {
    auto* cell = page->findChild<QLineEdit*>(QStringLiteral("wordField0"));
    ASSERT_NE(cell, nullptr);
    // Renders the cell and takes the background from a pixel near the right edge at mid height. A
    // pixel counts as ink when its lightness differs from the background by more than 60 and is
    // closer to the text colour. Returns the lowest such row, or -1 if none is found.
    const auto lowestInk = [&](const QString& word) {
        cell->setText(word);
        const QImage shot = cell->grab().toImage();
        const QColor ground = shot.pixelColor(shot.width() - 3, shot.height() / 2);
        const QColor ink = cell->palette().color(QPalette::Text);
        int lowest = -1;
        // Only the text's own columns, right of the position number.
        for (int y = 0; y < shot.height(); ++y) {
            // Starts at a third of the width to skip the position number, and stops 8 px short of
            // the right edge to skip the border.
            for (int x = shot.width() / 3; x < shot.width() - 8; ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int fromGround = std::abs(c.lightness() - ground.lightness());
                const int fromInk = std::abs(c.lightness() - ink.lightness());
                if (fromGround > 60 && fromInk < fromGround) {
                    lowest = y;
                }
            }
        }
        return lowest;
    };
    const int plain = lowestInk(QStringLiteral("aaaa"));
    const int descending = lowestInk(QStringLiteral("gggg"));
    ASSERT_GE(plain, 0);
    // "gggg" must reach at least three rows below "aaaa"; fewer means the descenders are clipped.
    EXPECT_GE(descending, plain + 3) << "the descenders are cut at row " << descending;
}

TEST_F(RestorePageTest, TheGridTakesFourColumnsOnlyWhenWide) {
    // At the default window width the grid uses three columns; a 1000 px wide window gives four.
    EXPECT_EQ(page->gridColumns(), 3);
    window.resize(1000, 800);
    navigator->setGeometry(window.rect());
    drainEvents();
    EXPECT_EQ(page->gridColumns(), 4);
}

TEST_F(RestorePageTest, APickedArchiveShowsItsSizeAndHintAndAStaleHintIsDropped) {
    // The hint contains markup, which must be shown as plain text, not rendered.
    core->replies["public.getBackupHint"] = ok({{"hint", "<b>first pet</b>"}});
    pick(QStringLiteral("old.olx"), 1536);
    // The pick runs detached; while the hint loads, the page reports loading and Start Restore is
    // disabled.
    runDetached(page->_pickFile(), "test pick");
    EXPECT_EQ(picker->lastExtensions, (QStringList{"cva", "olx"}));
    EXPECT_TRUE(page->isLoadingHint());
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("startRestore"))->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !page->isLoadingHint(); }, 3000));
    // 1536 bytes / 1048576 is about 0.0015 MB, which rounds to "0.00 MB".
    EXPECT_EQ(page->fileSizeText(), QStringLiteral("0.00 MB"));
    auto* hint = page->findChild<QLabel*>(QStringLiteral("hintLabel"));
    EXPECT_EQ(hint->text(), l10n().passwordHintLabel(QStringLiteral("<b>first pet</b>")));
    EXPECT_EQ(hint->textFormat(), Qt::PlainText);

    // Cleared while its hint is still on the way: the late hint belongs to nothing shown.
    page->setPassword(QStringLiteral("secret"));
    pick(QStringLiteral("new.cva"), 10);
    runDetached(page->_pickFile(), "test pick");
    page->clearArchive();
    drainEvents();
    QTest::qWait(20);
    EXPECT_FALSE(page->backupFilePath());
    EXPECT_FALSE(page->backupHint());
    EXPECT_FALSE(page->isLoadingHint());
    EXPECT_TRUE(page->password().isEmpty());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("skipNote"))->isVisibleTo(page));
}

TEST_F(RestorePageTest, RefusalsAndFailuresLeaveNothingStored) {
    pick(QStringLiteral("a.cva"), 10);
    runDetached(page->_pickFile(), "test pick");
    ASSERT_TRUE(spinUntil([&] { return !page->isLoadingHint(); }, 3000));
    fillTwelve();
    // An archive with no password stops with the enter-password notice before any core call.
    start();
    EXPECT_EQ(last(), "info: " + l10n().enterBackupPassword());

    // White space alone counts as a password and is sent unchanged.
    page->setPassword(QStringLiteral(" "));
    struct Case {
        const char* name;
        QJsonObject reply;
        bool opens;
        QString toast;
    };
    // Refusals show the core's message, or restoreFailed when there is none, as warnings. A
    // success without identity_json is a data error. An identity the core cannot open gives
    // initializationFailed. The page stays on top, and nothing is stored, in every case.
    const std::vector<Case> cases = {
        {"wrong password", refused(460, QStringLiteral("wrong password or phrase")), true,
         "warning: wrong password or phrase"},
        {"no reason given", refused(461, QString()), true, "warning: " + l10n().restoreFailed()},
        {"timeout", refused(100000, QStringLiteral("Service timeout")), true, "warning: Service timeout"},
        {"no identity", ok(), true, "error: " + l10n().restoreDataError()},
        {"cannot open", ok({{"identity_json", "{\"id\":\"x\"}"}}), false,
         "info: " + l10n().initializationFailed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core->replies["public.restoreAccount"] = c.reply;
        core->opens = c.opens;
        start();
        EXPECT_EQ(last(), c.toast);
        EXPECT_FALSE(page->isRestoring());
        EXPECT_EQ(navigator->top(), page);
        // An identity the core could not open is never kept: the user is not locked out.
        EXPECT_TRUE(keychain->entries().isEmpty());
    }
    // The last request carries the space password, the picked archive path and the joined twelve
    // words. is_debug is read with a default of true, so a missing key fails the check.
    const QJsonObject sent = restoreBody();
    EXPECT_EQ(sent.value("password").toString(), QStringLiteral(" "));
    EXPECT_EQ(sent.value("backup_file").toString(), dir.filePath(QStringLiteral("a.cva")));
    EXPECT_EQ(sent.value("mnemonic").toString(), kPhrase);
    EXPECT_FALSE(sent.value("is_debug").toBool(true));
}

TEST_F(RestorePageTest, ASuccessfulRestoreStoresTheIdentityAndReplacesEveryRouteWithHome) {
    // Continuing without an archive sends empty backup_file and password texts. The returned
    // identity is opened once by the core and stored under its keychain key.
    core->replies["public.restoreAccount"] = ok({{"identity_json", "{\"id\":\"me\"}"}});
    core->syncReplies["getCurrentUser"] = ok({{"user_id", "u1"}, {"nickname", "Me"}});
    fillTwelve();
    start(true);
    EXPECT_EQ(restoreBody().value("backup_file").toString(), QString());
    EXPECT_EQ(restoreBody().value("password").toString(), QString());
    EXPECT_EQ(core->opened, QStringList{QStringLiteral("{\"id\":\"me\"}")});
    EXPECT_EQ(keychain->entries().value(QStringLiteral("orlimo_identity")),
              QStringLiteral("{\"id\":\"me\"}"));
    // Home replaces the whole stack, including the earlier route, so depth is 1.
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<HomePage*>(navigator->top()) != nullptr; }, 3000));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(toasts.contains("success: " + l10n().restoredWelcomeBack()));
}

// ---- Backup ----

class BackupPageTest : public RecoveryFixture {
protected:
    // Points the downloads folder at a temporary directory and gives the page a phrase and both
    // sizes. It also fixes the clock, so the archive name is predictable.
    BackupSetupPage* open(const QString& phrase = kPhrase) {
        host->downloads = downloads.path();
        core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", phrase}});
        core->syncReplies["storage.backupSize"] =
            ok({{"total_bytes", 1048576.7}, {"no_attach_bytes", 1048575}});
        auto* page = new BackupSetupPage();
        page->now = [] { return QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7)); };
        navigator->push(page);
        drainEvents();
        return page;
    }
    // Clicks Start Backup and waits, for at most 3 s, until the page is no longer backing up.
    void start(BackupSetupPage* page) {
        QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startBackup")), Qt::LeftButton);
        spinUntil([&] { return !page->isBackingUp(); }, 3000);
        drainEvents();
    }
    QJsonObject backupBody() { return core->lastAsyncBody(QStringLiteral("storage.backupAccount")); }
    QTemporaryDir downloads;
};

TEST_F(BackupPageTest, TheSubtitleFollowsTheSwitchWithoutAskingAgain) {
    auto* page = open();
    // With attachments the subtitle shows total_bytes in the screen format; switching them off
    // shows no_attach_bytes, 1048575, as "1024.0 KB". The size is asked for only once.
    EXPECT_EQ(page->sizeSubtitle(), l10n().backupWithMediaSize(QStringLiteral("1.0 MB")));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("attachmentsSwitch")), Qt::LeftButton);
    EXPECT_FALSE(page->includeAttachments());
    EXPECT_EQ(page->sizeSubtitle(), l10n().backupMessagesOnlySize(QStringLiteral("1024.0 KB")));
    EXPECT_EQ(core->syncCount(QStringLiteral("storage.backupSize")), 1);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("phraseDeletedNotice"))->isVisibleTo(page));

    // When the size is refused, the subtitle keeps its calculating text.
    core->syncReplies["storage.backupSize"] = refused(409);
    auto* failed = new BackupSetupPage();
    navigator->push(failed);
    EXPECT_EQ(failed->sizeSubtitle(), l10n().backupWithMediaCalculating());
}

// Each of the three fields carries its icon in front (lock, lock with a turn, help), and the copy
// button of the phrase its copy icon.
TEST_F(BackupPageTest, TheFieldsAndTheCopyButtonCarryTheirIcons) {
    auto* page = open();
    // Each field must carry at least one action with a non-null icon.
    for (const char* name : {"backupPassword", "backupConfirm", "backupHint"}) {
        auto* field = page->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        const QList<QAction*> actions = field->actions();
        EXPECT_TRUE(
            std::any_of(actions.begin(), actions.end(), [](QAction* a) { return !a->icon().isNull(); }))
            << name << " has no icon";
    }
    core->syncReplies["storage.getMnemonic"] = ok({{"mnemonic", kPhrase}});
    auto* phrase = new MnemonicPage();
    navigator->push(phrase);
    EXPECT_FALSE(phrase->findChild<QAbstractButton*>(QStringLiteral("copyAllWords"))->icon().isNull());
}

TEST_F(BackupPageTest, PasswordsAreCheckedAsTyped) {
    auto* page = open();
    struct Case {
        QString password, confirm;
        QString toast;
    };
    // Empty passwords ask for one. "pass" against "pass " is a mismatch, because the confirmation
    // is compared untrimmed.
    const std::vector<Case> cases = {
        {"", "", "info: " + l10n().pleaseSetBackupPassword()},
        {"pass", "pass ", "info: " + l10n().passwordsNotMatch()},
    };
    for (const auto& c : cases) {
        page->setFields(c.password, c.confirm, QString());
        start(page);
        EXPECT_EQ(last(), c.toast);
    }
    EXPECT_EQ(core->asyncCount(QStringLiteral("storage.backupAccount")), 0);

    // Spaces are a password; a hint of spaces goes as the empty text.
    page->setFields(QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("   "));
    start(page);
    const QJsonObject sent = backupBody();
    EXPECT_EQ(sent.value("password").toString(), QStringLiteral("   "));
    EXPECT_EQ(sent.value("hint").toString(), QString());
    EXPECT_EQ(sent.value("mnemonic").toString(), kPhrase);
    EXPECT_TRUE(sent.value("include_attachments").toBool());
    // The core writes the final file itself, beside where it ends up.
    EXPECT_EQ(sent.value("output_path").toString(),
              downloads.filePath(QStringLiteral("corvane_backup_20250303_090507.cva")));
}

TEST_F(BackupPageTest, TheDoneDialogNamesThePathAndOpensItsFolder) {
    auto* page = open();
    // The hint " pet " is trimmed to "pet" before sending.
    page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral(" pet "));
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startBackup")), Qt::LeftButton);
    auto* where = inDialog<QLabel>(QStringLiteral("backupPath"));
    ASSERT_NE(where, nullptr);
    const QString path = downloads.filePath(QStringLiteral("corvane_backup_20250303_090507.cva"));
    EXPECT_EQ(where->text(), path);
    EXPECT_EQ(backupBody().value("hint").toString(), QStringLiteral("pet"));
    // Open Folder passes the full archive path to the host to reveal; the reveal is asynchronous,
    // hence the wait.
    QTest::mouseClick(inDialog<QAbstractButton>(QStringLiteral("openFolder")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !host->revealed.isEmpty(); }, 3000));
    EXPECT_EQ(host->revealed, QStringList{path});
    EXPECT_FALSE(page->isBackingUp());
}

TEST_F(BackupPageTest, ARefusedOrLateBackupIsNeverReportedDone) {
    auto* page = open();
    page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QString());
    struct Case {
        QJsonObject reply;
        QString toast;
    };
    // A refusal with or without a message and a timeout all show an info toast. A non-numeric code
    // is an unreadable reply and shows the catalogue's text. The done dialog never opens.
    const std::vector<Case> cases = {
        {refused(463, QStringLiteral("the phrase is not this account's")),
         "info: the phrase is not this account's"},
        {refused(464, QString()), "info: " + l10n().backupFailed()},
        {refused(100000, QStringLiteral("Service timeout")), "info: Service timeout"},
        // A reply that cannot be read: the catalogue's words, not the bridge's.
        {QJsonObject{{"code", "broken"}, {"message", ""}}, "info: " + l10n().replyUnreadable()},
    };
    for (const auto& c : cases) {
        core->replies["storage.backupAccount"] = c.reply;
        start(page);
        EXPECT_EQ(last(), c.toast);
        EXPECT_FALSE(dialogOpen());
    }
}

TEST_F(BackupPageTest, WithThePhraseGoneEachBackupAsksForIt) {
    // With no stored phrase, the deleted notice shows and every backup must first ask for the
    // phrase.
    auto* page = open(QString());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("phraseDeletedNotice"))->isVisibleTo(page));
    page->setFields(QStringLiteral("pw"), QStringLiteral("pw"), QString());
    int asked = 0;
    std::optional<QString> answer;
    page->phrasePrompt = [&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return answer;
    };
    // A cancelled prompt and a whitespace-only answer both stop the backup silently: no core call
    // and no toast.
    for (const auto& a : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  \n"))}) {
        answer = a;
        start(page);
    }
    EXPECT_EQ(core->asyncCount(QStringLiteral("storage.backupAccount")), 0);
    EXPECT_TRUE(toasts.isEmpty());
    // A padded phrase is trimmed before sending; the prompt has been asked three times, once per
    // start.
    answer = QStringLiteral("  ") + kPhrase + QStringLiteral(" ");
    start(page);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(backupBody().value("mnemonic").toString(), kPhrase);

    // The real dialog: cancelling gives nothing.
    page->phrasePrompt = nullptr;
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("startBackup")), Qt::LeftButton);
    QTest::mouseClick(inDialog<QAbstractButton>(QStringLiteral("backupPhraseCancel")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(core->asyncCount(QStringLiteral("storage.backupAccount")), 1);
}

TEST_F(BackupPageTest, WithoutDownloadsTheArchiveGoesToDocuments) {
    auto* page = open();
    host->downloads.clear();
    // With no downloads folder, backups go to the platform's writable Documents location.
    EXPECT_EQ(BackupSetupPage::backupFolder(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    Q_UNUSED(page);
}

// ---- The way in ----

TEST_F(RecoveryFixture, AccountSecurityOpensBackupAndThePhrase) {
    QStringList opened;
    // Records the object name of each page the rows would open; the page is created and destroyed
    // right away, and no result is returned.
    ShellServices::current().pushPage = [&](QWidget*,
                                            ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
        std::unique_ptr<QWidget> page(make());
        opened.append(page->objectName());
        co_return QVariant();
    };
    auto* page = new AccountSecurityPage();
    navigator->push(page);
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("accountBackupRow")), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QAbstractButton*>(QStringLiteral("recoveryPhraseRow")), Qt::LeftButton);
    // The backup row opens the backup setup page and the phrase row opens the phrase page, in
    // click order.
    EXPECT_EQ(opened, (QStringList{"backupSetupPage", "mnemonicPage"}));
}

}  // namespace
