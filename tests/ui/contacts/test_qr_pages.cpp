// The scanner and the QR card on a fake core and the test camera: a held code opens one screen, no
// camera is said as such with a picture offered instead, the torch follows the camera, and the card
// saved to Downloads decodes back and says where it is when nothing can show it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "contacts_window.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "pages/contacts/qr_display_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "platform/camera_source.h"
#include "platform/file_picker.h"
#include "ui/action_snack_bar.h"
#include "ui/top_capsule.h"
#include "util/qr_code.h"
#include "util/reveal_file.h"
#include "util/toast.h"
#include "widgets/general_avatar.h"

using testing_support::spinUntil;

namespace {

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CameraSource::setFactory([this] {
            auto camera = std::make_unique<FakeCameraSource>(hasCamera, hasTorch);
            this->camera = camera.get();
            return camera;
        });
    }
    void TearDown() override {
        CameraSource::setFactory(nullptr);
        FilePicker::setInstance(nullptr);
    }
    bool hasCamera = true;
    bool hasTorch = false;
    FakeCameraSource* camera = nullptr;
};

QImage frameWith(const QString& text) {
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(60, 60, 60));
    QPainter(&frame).drawImage(500, 220, QrCode::render(text, 280));
    return frame;
}

TEST_F(ScannerTest, AHeldCodeOpensOneScreen) {
    ContactsWindow f;
    f.core->details.insert("u-ann", detailData("u-ann", "Ann", 0));
    f.navigator->push(new QWidget());
    auto* scanner = new ScanQrPage();
    f.show(scanner);
    const QImage frame = frameWith(R"({"type":"user","user_id":"u-ann"})");
    QPointer<ScanQrPage> alive(scanner);
    for (int i = 0; i < 20 && !alive.isNull(); ++i) {
        static_cast<FakeCameraSource*>(alive->camera())->feed(frame);
        testing_support::drainEvents();
    }
    ASSERT_TRUE(spinUntil([&] { return f.navigator->top()->objectName() == "userDetailPage"; }));
    f.settle();
    EXPECT_EQ(f.navigator->depth(), 2) << "the scanner was replaced by exactly one screen";
}

// In Japanese, so that the camera layer's English reason cannot pass for the catalogue's text: no
// camera is said as such, with the way by a picture offered in its place, which works.
TEST_F(ScannerTest, NoCameraSaysSoInTheUsersLanguageAndOffersAPictureThatWorks) {
    hasCamera = false;
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("ja"))));
    ContactsWindow f;
    QTemporaryDir dir;
    const QString picture = dir.filePath("web.png");
    frameWith("https://example.test").save(picture);
    FilePicker::setInstance(std::make_unique<ListedPicker>(QStringList{picture}));
    auto* scanner = new ScanQrPage();
    f.show(scanner);
    EXPECT_TRUE(scanner->cameraFailed());
    EXPECT_EQ(f.find<QLabel>("cameraError")->text(), l10n().noCameraFound());
    auto* pick = f.find<QAbstractButton>("cameraErrorPick");
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(pick->isVisible());
    EXPECT_EQ(pick->text(), l10n().pickFromGallery());
    QTest::mouseClick(pick, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !f.infos.isEmpty(); }));
    EXPECT_EQ(f.infos, QStringList{l10n().unrecognizedQrCode()});
    EXPECT_FALSE(scanner->handled());
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

// The torch switches while the camera runs and has one; otherwise the button rests and its tooltip
// says why. A camera that stops working takes the torch with it and says that scanning failed.
TEST_F(ScannerTest, TheTorchSwitchesOnlyOnARunningCameraThatHasOne) {
    struct Case {
        const char* name;
        bool hasCamera;
        bool hasTorch;
        bool failsLater;
        bool enabled;
        QString tooltip;
        QString error;
    };
    const Case cases[] = {
        {"no camera", false, false, false, false, l10n().noCameraFound(), l10n().noCameraFound()},
        {"a camera without a torch", true, false, false, false, l10n().torchNotSupported(), QString()},
        {"a camera with a torch", true, true, false, true, l10n().torch(), QString()},
        {"a camera with a torch that stops working", true, true, true, false,
         l10n().torchNeedsRunningCamera(), l10n().operationFailed(l10n().scan())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hasCamera = c.hasCamera;
        hasTorch = c.hasTorch;
        ContactsWindow f;
        auto* scanner = new ScanQrPage();
        f.show(scanner);
        auto* torch = f.find<QAbstractButton>("scanTorch");
        ASSERT_NE(torch, nullptr);
        if (c.hasTorch) {
            ASSERT_TRUE(torch->isEnabled());
            QTest::mouseClick(torch, Qt::LeftButton);
            EXPECT_TRUE(camera->torchOn());
        }
        if (c.failsLater) {
            camera->fail("The camera delivers no picture");
            f.settle();
        }
        EXPECT_EQ(torch->isEnabled(), c.enabled);
        EXPECT_EQ(torch->toolTip(), c.tooltip);
        EXPECT_EQ(f.find<QLabel>("cameraError")->isVisible(), !c.error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(f.find<QLabel>("cameraError")->text(), c.error);
        }
        // On, a second press puts it out; off, a press does nothing.
        QTest::mouseClick(torch, Qt::LeftButton);
        EXPECT_FALSE(camera->torchOn());
    }
}

TEST(QrDisplayPage, TheSavedCardDecodesBack) {
    ContactsWindow f;
    QTemporaryDir downloads;
    QrDisplayPage::setDownloadsDirectory([&downloads] { return downloads.path(); });
    const QString data = R"({"type":"user","user_id":"u-ann"})";
    auto* page = new QrDisplayPage("Ann", l10n().defaultUserName(), QString(), data);
    f.show(page);
    page->_saveToGallery();
    ASSERT_TRUE(spinUntil([&] { return !page->saving(); }));
    const QString saved = page->lastSaved();
    ASSERT_FALSE(saved.isEmpty()) << f.errors.join(",").toStdString();
    EXPECT_TRUE(QFileInfo(saved).fileName().startsWith("corvane_qr_"));
    EXPECT_TRUE(saved.endsWith(".png"));
    EXPECT_EQ(QrCode::decode(QImage(saved)), data);
    QrDisplayPage::setDownloadsDirectory(nullptr);

    // The avatar on the card is coloured by the user id, as the profile, the rail and chats colour it.
    const GeneralAvatar elsewhere(QString(), QStringLiteral("u-ann"), QStringLiteral("Ann"));
    EXPECT_EQ(f.find<GeneralAvatar>("qrAvatar")->color(), elsewhere.color());
}

// A home without a Downloads folder gets one, as saving a file makes it; and with no file manager on
// the session bus and no program to open folders, "Reveal in Finder" says that none answered and
// where the file is, and its bar goes. Where a folder opener is installed it would open a real
// window: the reveal is then answered as the desktop answers when nothing took it, and the rest runs
// all the same.
TEST(QrDisplayPage, SavingMakesTheDownloadsFolderAndARevealNothingAnswersSaysSo) {
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        setRevealAnswer([](QString) -> QCoro::Task<bool> { co_return false; });
    }
    ContactsWindow f;
    QTemporaryDir home;
    const QString downloads = QDir(home.path()).filePath(QStringLiteral("Downloads"));
    QrDisplayPage::setDownloadsDirectory([&downloads] { return downloads; });
    auto* page = new QrDisplayPage("Ann", l10n().defaultUserName(), QString(), R"({"type":"user"})");
    f.show(page);
    page->_saveToGallery();
    ASSERT_TRUE(spinUntil([&] { return !page->saving(); }));
    QrDisplayPage::setDownloadsDirectory(nullptr);
    EXPECT_TRUE(QFileInfo(page->lastSaved()).absolutePath() == downloads) << f.errors.join(",").toStdString();
    EXPECT_TRUE(QFileInfo::exists(page->lastSaved()));

    ActionSnackBar* bar = currentActionSnackBar();
    ASSERT_NE(bar, nullptr);
    auto* reveal = bar->findChild<QAbstractButton*>(QStringLiteral("snackBarAction"));
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text(), l10n().revealInFinderLabel());
    reveal->click();
    ASSERT_TRUE(spinUntil([] { return currentTopCapsule() != nullptr; }, 8000));
    // Why, and where the file is; the bar whose action failed is gone.
    EXPECT_EQ(currentTopCapsule()->message(), l10n().revealNoFileManager(downloads));
    EXPECT_TRUE(spinUntil([] { return currentActionSnackBar() == nullptr; }));
    f.settle();
    for (ActionSnackBar* left : f.window.findChildren<ActionSnackBar*>()) {
        EXPECT_FALSE(left->isVisible()) << "a bar stays over the screen";
    }
    setRevealAnswer(nullptr);
}

}  // namespace
