// The poll form offscreen on a fake core: what Create sends, one send at a time, the refusals, and
// the import of a pasted poll.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>

#include "l10n/current_localizations.h"
#include "pages/polls/create_poll_page.h"
#include "poll_test_window.h"
#include "qstring_printer.h"
#include "ui/filled_text_field.h"
#include "ui/modal_route.h"
#include "ui/overlay.h"

using testing_support::spinUntil;

namespace {

// Each test gets a fresh PollTestWindow. open() pushes a create page into its navigator and
// records what the page pops with, so a test can check both what was sent and how the page closed.
class CreatePollTest : public ::testing::Test {
protected:
    CreatePollPage* open() {
        auto* page = new CreatePollPage(QStringLiteral("g-1"));
        // The page reads the window's fixed now, so a default close time comes out as exactly
        // w.now plus one day.
        page->setClock([this] { return w.now; });
        auto task = w.navigator->push(page);
        // A fresh slot for each open. It stays empty until the page is popped, and then it holds
        // the result of the pushed task.
        _result = std::make_shared<std::optional<QVariant>>();
        // The capture coroutine is kept in _running, so the fixture holds it for the whole test.
        _running = capture(std::move(task), _result);
        w.settle();
        return page;
    }
    // Waits for the page's result and stores it in out. The shared_ptr lets the fixture read the
    // value the coroutine writes.
    static QCoro::Task<> capture(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> out) {
        *out = co_await std::move(task);
    }
    // Sets the title and the first options.size() option fields, adding fields until there are
    // enough. It never removes fields, so a later call with fewer options leaves the extra fields
    // as they were.
    void fill(CreatePollPage* page, const QString& title, const QStringList& options) {
        page->titleInput()->setPlainText(title);
        while (page->state().options.size() < options.size()) {
            page->_addOption();
        }
        for (int i = 0; i < options.size(); ++i) {
            page->optionInput(i)->setText(options[i]);
        }
    }
    // Empty until the page pops, so callers check has_value before dereferencing.
    std::optional<QVariant> popped() const { return *_result; }

    PollTestWindow w;
    std::shared_ptr<std::optional<QVariant>> _result;
    std::optional<QCoro::Task<>> _running;
};

}  // namespace

// Worked case: the title "  Lunch?  " is sent trimmed. Of Noodles, Tacos, an empty field and
// Salad, the empty one is dropped but the letters keep their places, so Salad goes as "D. Salad".
// Holding net.sendPollChat keeps the first send open, and the second _submit must not send again.
TEST_F(CreatePollTest, CreateSendsTheFormOnceAndClosesWithTrue) {
    CreatePollPage* page = open();
    page->titleInput()->setPlainText(QStringLiteral("  Lunch?  "));
    fill(page, QStringLiteral("  Lunch?  "), {"Noodles", "Tacos", "", "Salad"});
    w.find<QAbstractButton>("multiSelectSwitch")->click();
    // In these tests a held method's reply waits for release(), which lets the test look at the
    // page in the middle of a send.
    w.core->held.insert("net.sendPollChat");
    auto first = page->_submit();
    auto second = page->_submit();  // a second press while sending
    w.settle();
    ASSERT_EQ(w.core->calls("net.sendPollChat").size(), 1);
    // While sending, a spinner stands where the Create button was.
    EXPECT_NE(w.find("createSpinner"), nullptr);
    EXPECT_EQ(w.find("createButton"), nullptr);
    const QJsonObject body = w.core->calls("net.sendPollChat")[0].body();
    EXPECT_EQ(body.value("local_group_id").toString(), QStringLiteral("g-1"));
    EXPECT_EQ(body.value("title").toString(), QStringLiteral("Lunch?"));
    EXPECT_EQ(body.value("description").toString(), QString());
    EXPECT_EQ(body.value("options").toArray(), QJsonArray({"A. Noodles", "B. Tacos", "D. Salad"}));
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("public"));
    // After one click on the switch, multi_select is sent as the number 1, not as a JSON boolean.
    EXPECT_TRUE(body.value("multi_select").isDouble());
    EXPECT_EQ(body.value("multi_select").toInt(), 1);
    // No duration was picked and no custom time was set, so close_time is the clock's now plus 86
    // 400 000 ms, one day.
    EXPECT_EQ(static_cast<qint64>(body.value("close_time").toDouble()), w.now + 86'400'000);
    w.core->release();
    // Releasing the reply lets the send finish; the page then pops with true, which capture
    // stores.
    ASSERT_TRUE(spinUntil([&] { return popped().has_value(); }, 5000));
    EXPECT_EQ(*popped(), QVariant(true));
}

TEST_F(CreatePollTest, NothingIsSentForAnEmptyTitleAFewOptionsAPastTimeOrARefusal) {
    CreatePollPage* page = open();
    // A title of one space counts as empty: nothing is sent and the capsule stays empty.
    fill(page, QStringLiteral(" "), {"a", "b"});
    testing_support::await(page->_submit());
    EXPECT_EQ(w.capsule(), QString());
    // Two option fields, one of them blank, leave a single real option, below the minimum of two.
    fill(page, QStringLiteral("T"), {"a", ""});
    testing_support::await(page->_submit());
    EXPECT_EQ(w.capsule(), l10n().atLeast2OptionsRequired());
    fill(page, QStringLiteral("T"), {"a", "b"});
    // A custom close time one minute before the page's now is refused as expired.
    page->setCustomCloseTime(QDateTime::fromMSecsSinceEpoch(w.now - 60'000));
    testing_support::await(page->_submit());
    EXPECT_EQ(w.capsule(), l10n().pollExpired());
    EXPECT_TRUE(w.core->calls("net.sendPollChat").isEmpty());

    // Picking a duration replaces the past custom time, so the next submit passes every check and
    // reaches the core.
    page->selectDuration(1);
    w.core->answers["net.sendPollChat"] = [](const QJsonObject&) {
        return PollsFakeCore::refused("You are not a member of this group");
    };
    // The core's refusal is shown word for word. The page does not pop, the title is kept and the
    // Create button comes back.
    testing_support::await(page->_submit());
    EXPECT_EQ(w.capsule(), QStringLiteral("You are not a member of this group"));
    EXPECT_FALSE(popped().has_value());
    EXPECT_EQ(page->titleInput()->toPlainText(), QStringLiteral("T"));
    EXPECT_NE(w.find("createButton"), nullptr);

    // A reply that cannot be read is told in the catalogue's words, not the bridge's.
    w.core->answers["net.sendPollChat"] = [](const QJsonObject&) {
        // The code is a string, not a number, and that makes the reply unreadable.
        return QJsonObject{{"code", "broken"}, {"message", ""}};
    };
    testing_support::await(page->_submit());
    EXPECT_EQ(w.capsule(), l10n().replyUnreadable());
    EXPECT_FALSE(popped().has_value());
    EXPECT_NE(w.find("createButton"), nullptr);
}

// A field added at index 2 gets a remove button. After field 0 is removed, the text of field 1
// moves up and no remove button is left at that count. Filling up to 24 fields labels the last one
// "Z. " and hides the add button.
TEST_F(CreatePollTest, AddingStopsAt24AndRemovingRelabels) {
    CreatePollPage* page = open();
    page->_addOption();
    w.settle();
    EXPECT_NE(w.find("removeOption2"), nullptr);
    page->optionInput(1)->setText("second");
    page->removeOption(0);
    w.settle();
    EXPECT_EQ(w.find("removeOption0"), nullptr);
    EXPECT_EQ(page->optionInput(0)->text(), QStringLiteral("second"));
    while (page->state().options.size() < 24) {
        page->_addOption();
    }
    w.settle();
    EXPECT_EQ(w.find<QLabel>("optionLabel23")->text(), QStringLiteral("Z. "));
    EXPECT_FALSE(page->addButton()->isVisible());
}

// Import accepts more options than the add button allows. Thirty dash lines become 30 options, and
// past the letters the labels turn to numbers, "30. " for index 29. The leading "# " is stripped
// from the title, and the paragraph between the blank lines becomes the description.
TEST_F(CreatePollTest, ImportFillsTheFormOrShowsWhyNot) {
    CreatePollPage* page = open();
    QString text = QStringLiteral("# Team day\n\nWhere shall we go?\n\n");
    for (int i = 1; i <= 30; ++i) {
        text += QStringLiteral("- place %1\n").arg(i);
    }
    page->importText(text);
    w.settle();
    EXPECT_EQ(w.capsule(), l10n().importedSuccessfully());
    EXPECT_EQ(page->titleInput()->toPlainText(), QStringLiteral("Team day"));
    EXPECT_EQ(page->descriptionInput()->toPlainText(), QStringLiteral("Where shall we go?"));
    EXPECT_EQ(page->state().options.size(), 30);
    EXPECT_EQ(w.find<QLabel>("optionLabel29")->text(), QStringLiteral("30. "));
    EXPECT_EQ(page->optionInput(24)->text(), QStringLiteral("place 25"));
    EXPECT_FALSE(page->addButton()->isVisible());

    QString tooMany = QStringLiteral("Big\n\n");
    for (int i = 1; i <= 33; ++i) {
        tooMany += QStringLiteral("%1) pick %1\n").arg(i);
    }
    // 33 numbered options go over the import limit named by maxPollOptions32, and the form keeps
    // the 30 options it already had.
    page->importText(tooMany);
    EXPECT_EQ(w.capsule(), l10n().maxPollOptions32());
    EXPECT_EQ(page->state().options.size(), 30);

    // A single option is refused with the parser's own English text rather than a catalogue
    // string, and the title from the earlier import stays.
    page->importText(QStringLiteral("Only a title\n\n- one"));
    EXPECT_EQ(w.capsule(), QStringLiteral("need at least 2 options"));
    EXPECT_EQ(page->titleInput()->toPlainText(), QStringLiteral("Team day"));
}

TEST_F(CreatePollTest, TheImportDialogStartsFromTheClipboard) {
    CreatePollPage* page = open();
    // The clipboard text is trimmed at both ends before it prefills the dialog; the lines in
    // between are kept.
    QGuiApplication::clipboard()->setText(QStringLiteral("  Tea or coffee?\n\nA. Tea\nB. Coffee  "));
    auto dialog = page->_showImportDialog();
    // The test spins for up to 5 s for the dialog's text field rather than expecting it right
    // after the call.
    ASSERT_TRUE(spinUntil([&] { return w.find<QPlainTextEdit>("pollImportText") != nullptr; }, 5000));
    EXPECT_EQ(w.find<QPlainTextEdit>("pollImportText")->toPlainText(),
              QStringLiteral("Tea or coffee?\n\nA. Tea\nB. Coffee"));
    // Confirming applies the text, and the "A. " and "B. " prefixes are dropped from the options.
    w.find<QAbstractButton>("pickerConfirm")->click();
    ASSERT_TRUE(
        spinUntil([&] { return page->state().options.size() == 2 && !page->state().title.isEmpty(); }, 5000));
    EXPECT_EQ(page->state().options, QStringList({"Tea", "Coffee"}));
}
