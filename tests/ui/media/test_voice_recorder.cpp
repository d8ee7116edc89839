/*
 * Checks the voice recorder sheet from opening to sending, with fakes standing in for the core
 * library, the service host, the recorder and the players. PitchCore answers kv.get from a map and
 * writes a small WAV for each accepted pitch shift. FakeServiceHost records net.startSendAsset
 * bodies, the recorder factory builds FakeAudioRecorders from the fixture's permission and error
 * fields, and the player factory collects preview players apart from the voice player service's
 * own fake. Tests open the sheet over a Navigator, drive it with its buttons and a ManualClock,
 * and check the phase, the files under cache/tmp, core calls, sends, snack bars, top capsules and
 * "[voice]" log lines.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "fake_service_host.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/current_localizations.h"
#include "pages/media/voice_recorder_controls.h"
#include "pages/media/voice_recorder_widget.h"
#include "platform/audio_recorder_factory.h"
#include "platform/fake_audio_player.h"
#include "platform/fake_audio_recorder.h"
#include "platform/voice_file.h"
#include "ring_pixels.h"
#include "services/voice_player_service.h"
#include "tab_walk.h"
#include "theme/theme.h"
#include "transitions.h"
#include "ui/action_snack_bar.h"
#include "ui/focus_ring.h"
#include "ui/manual_clock.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/top_capsule.h"
#include "util/toast.h"
#include "warning_capture.h"

namespace {

using Phase = VoiceRecorderWidget::Phase;

// The stand-in core: a pitch shift writes its output file (unless told to refuse), as the core does.
class PitchCore : public AnsweringFakeHandler {
public:
    // When false, pitch shifts are still answered but write no output file.
    bool writeOutput = true;
    QHash<QString, QJsonValue> kv;

    PitchCore() {
        // A kv.get for a key present in kv returns it as data; every other sync call gets a bare
        // code 0.
        onSync = [this](const QString& method, const QString& arguments) {
            const QJsonObject body = QJsonDocument::fromJson(arguments.toUtf8()).object();
            if (method == QLatin1String("kv.get") && kv.contains(body.value("key").toString())) {
                return QJsonObject{{"code", 0}, {"data", kv.value(body.value("key").toString())}};
            }
            return QJsonObject{{"code", 0}};
        };
    }
    QString callFuncAsync(const QString& method, const QString& arguments) override {
        // The output file is written before the base class answers, and only when the method has
        // no refusal, so a refused shift leaves no file.
        if (method == QLatin1String("public.audio.pitchShift") && writeOutput && !refusals.contains(method)) {
            QFile out(QJsonDocument::fromJson(arguments.toUtf8()).object().value("output_path").toString());
            if (out.open(QIODevice::WriteOnly)) {
                // A WAV header followed by four data bytes.
                out.write(wavHeader(8000, 4));
                out.write(QByteArray(4, '\1'));
            }
        }
        return AnsweringFakeHandler::callFuncAsync(method, arguments);
    }
    // Bodies of the recorded pitch shift calls, in call order.
    QList<QJsonObject> pitchCalls() const {
        QList<QJsonObject> out;
        for (const Call& c : asyncCalls) {
            if (c.method == QLatin1String("public.audio.pitchShift")) {
                out.append(c.body());
            }
        }
        return out;
    }
};

class VoiceRecorder : public ::testing::Test {
public:
    void SetUp() override {
        core = std::make_shared<PitchCore>();
        installHandler(core);
        auto h = std::make_unique<FakeServiceHost>();
        // The cache sits inside the temporary directory; tmp() is its "tmp" subfolder.
        h->cache = dir.path() + "/cache";
        host = h.get();
        // By default the send is answered with an empty value.
        host->reply(QStringLiteral("net.startSendAsset"), QJsonValue());
        ServiceHost::setInstance(std::move(h));
        // The lambda reads permission, startError and deviceError each time a recorder is made, so
        // a test sets them before pressing record.
        AudioRecorderFactory::set([this] {
            auto r = std::make_unique<FakeAudioRecorder>();
            r->samples = QByteArray(16000, '\2');
            r->permission = permission;
            r->startError = startError;
            r->deviceError = deviceError;
            recorder = r.get();
            return r;
        });
        AudioPlayer::setFactory([this] {
            auto p = std::make_unique<FakeAudioPlayer>();
            previewPlayers.append(p.get());
            return p;
        });
        auto voicePlayer = std::make_unique<FakeAudioPlayer>();
        voice = voicePlayer.get();
        VoicePlayerService::setInstance(std::make_unique<VoicePlayerService>(std::move(voicePlayer)));
        // Starts the preview list empty before any sheet opens.
        previewPlayers.clear();
        window.resize(420, 760);
        // The navigator fills the window, and a plain home page is its first route for the sheet
        // to open over.
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        home = new QWidget();
        navigator->push(home);
        window.show();
        testing_support::drainEvents();
    }
    void TearDown() override {
        // Pops to the first route, then closes the sheet if it is still open, before the async
        // calls and global instances are cleared.
        navigator->popUntilFirst();
        if (sheet() != nullptr) {
            closeSheet();
        }
        testing_support::spinUntil([] { return HandlerAsync::pendingCount() == 0; }, 2000);
        testing_support::drainEvents();
        AudioRecorderFactory::set(nullptr);
        AudioPlayer::setFactory(nullptr);
        ServiceHost::setInstance(nullptr);
        VoicePlayerService::setInstance(nullptr);
    }

    VoiceRecorderWidget* open(const QString& chatType = "P", const QString& chatId = "u-ann") {
        // Drains events so the sheet exists before sheet() searches for it.
        showVoiceRecorderSheet(home, chatId, chatType);
        testing_support::drainEvents();
        return sheet();
    }
    // Closes the sheet as a tap outside it would, and waits until it is gone.
    void closeSheet() {
        if (ModalRoute* route = ModalRoute::of(sheet())) {
            route->close();
        }
        // An ASSERT in a void helper returns only from the helper; the calling test goes on.
        ASSERT_TRUE(gone());
    }
    // Runs the deletions closing routes asked for (the test has no running loop to do it) until the
    // sheet has gone.
    bool gone() {
        return testing_support::spinUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return sheet() == nullptr;
        });
    }
    // The first recorder widget under the window, or nullptr once the sheet is gone.
    VoiceRecorderWidget* sheet() const { return window.findChild<VoiceRecorderWidget*>(); }
    QString tmp() const { return dir.path() + "/cache/tmp"; }
    QStringList leftovers() const { return QDir(tmp()).entryList(QDir::Files); }

    // Records `seconds` ticks and stops; waits for the effect to settle.
    void record(VoiceRecorderWidget* w, int seconds) {
        // Starts recording; each loop pass advances the manual clock one second.
        w->recordButton()->click();
        ASSERT_EQ(w->phase(), Phase::recording);
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
        }
        // Stops only while still recording, because at the 180-second limit the sheet has already
        // stopped by itself.
        if (w->phase() == Phase::recording) {
            w->recordButton()->click();
        }
        settle(w);
    }
    void settle(VoiceRecorderWidget* w) {
        // Waits while an effect is processing, then drains the events it left.
        ASSERT_TRUE(testing_support::spinUntil([w] { return w->phase() != Phase::processing; }));
        testing_support::drainEvents();
    }
    void choose(VoiceRecorderWidget* w, const QString& name) {
        // Effect chips are found by the object name "voiceEffect_" plus the effect name.
        w->findChild<VoiceEffectChip*>("voiceEffect_" + name)->click();
        settle(w);
    }
    QList<QJsonObject> sends() const {
        QList<QJsonObject> out;
        // Parses the JSON body of each recorded startSendAsset call.
        for (const auto& c : host->callsOf("net.startSendAsset")) {
            out.append(QJsonDocument::fromJson(c.body.toUtf8()).object());
        }
        return out;
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<PitchCore> core;
    FakeServiceHost* host = nullptr;
    // A QPointer so it reads null once the sheet deletes the recorder.
    QPointer<FakeAudioRecorder> recorder;
    bool permission = true;
    AudioRecorder::StartError startError = AudioRecorder::StartError::None;
    QString deviceError = QStringLiteral("No microphone found");
    QList<FakeAudioPlayer*> previewPlayers;
    FakeAudioPlayer* voice = nullptr;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

TEST_F(VoiceRecorder, AStopBeforeTheFirstTickLeavesNothingToSendAndNoFile) {
    auto* w = open();
    // Zero ticks: record is pressed and released before the clock moves.
    record(w, 0);
    EXPECT_EQ(w->phase(), Phase::idle);
    EXPECT_FALSE(w->rawPath());
    EXPECT_TRUE(leftovers().isEmpty());
    // The timer pairs the elapsed time with the three-minute limit.
    EXPECT_EQ(w->timerText(), "00:00 / 03:00");
}

TEST_F(VoiceRecorder, ThreeMinutesStopByThemselvesAndTheSavedEffectIsAppliedAtOnce) {
    // The saved choice comes back through kv.get, so the sheet opens with it selected.
    core->kv.insert("voiceRecorderEffect", "nova");
    auto* w = open();
    EXPECT_EQ(w->selectedEffect().name, "nova");
    // 185 ticks are offered, but recording stops by itself at 180 s.
    record(w, 185);
    EXPECT_EQ(w->phase(), Phase::ready);
    EXPECT_EQ(w->elapsedSeconds(), 180);
    EXPECT_EQ(w->timerText(), "03:00 / 03:00");
    ASSERT_EQ(core->pitchCalls().size(), 1);
    const QJsonObject call = core->pitchCalls().first();
    EXPECT_EQ(call.value("input_path").toString(), *w->rawPath());
    // The "nova" effect is requested as a pitch factor of 1.3, from the raw file to a voice_fx_
    // file under tmp.
    EXPECT_DOUBLE_EQ(call.value("factor").toDouble(), 1.3);
    EXPECT_EQ(call.value("output_path").toString(), w->effectPath().value_or(""));
    EXPECT_TRUE(w->effectPath()->startsWith(tmp() + "/voice_fx_"));
}

TEST_F(VoiceRecorder, OriginalSendsTheRecordingItselfWithItsTicksAndClosesTheSheet) {
    auto* w = open("G", "g-7");
    record(w, 3);
    ASSERT_EQ(w->phase(), Phase::ready);
    // "Original" needs no pitch shift.
    EXPECT_TRUE(core->pitchCalls().isEmpty());
    const QString raw = *w->rawPath();
    w->sendButton()->click();
    ASSERT_TRUE(gone());
    ASSERT_EQ(sends().size(), 1);
    const QJsonObject s = sends().first();
    EXPECT_EQ(s.value("chat_type").toString(), "G");
    EXPECT_EQ(s.value("chat_id").toString(), "g-7");
    EXPECT_EQ(s.value("file_path").toString(), raw);
    EXPECT_EQ(s.value("content_type").toString(), "voice");
    EXPECT_EQ(s.value("duration").toInt(), 3);
    // The duration is the tick count, 3, and the effect is sent by name.
    EXPECT_EQ(s.value("effect").toString(), "original");
    // The file handed to the core library stays for it.
    EXPECT_TRUE(QFile::exists(raw));
}

TEST_F(VoiceRecorder, EachNewEffectReplacesTheLastFileAndClosingRemovesEveryOne) {
    auto* w = open();
    record(w, 2);
    choose(w, "nova");
    const QString first = *w->effectPath();
    choose(w, "echo");
    const QString second = *w->effectPath();
    choose(w, "nova");
    ASSERT_EQ(core->pitchCalls().size(), 3);
    // The second shift, "echo", uses factor 0.82.
    EXPECT_DOUBLE_EQ(core->pitchCalls()[1].value("factor").toDouble(), 0.82);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(QFile::exists(*w->effectPath()));
    // Each new effect deleted the previous effect file, leaving the raw recording and the newest
    // effect.
    EXPECT_EQ(leftovers().size(), 2);  // the recording and the newest effect
    // The last choice is kept for the next sheet.
    EXPECT_EQ(core->lastAsyncBody("kv.set").value("value").toString(), "nova");
    closeSheet();
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VoiceRecorder, AFailedEffectSendsNothingTellsTheUserAndKeepsTheRecording) {
    struct Case {
        const char* name;
        bool throws;
    };
    // One case answers with a refusal code; the other makes the async call throw.
    for (const Case c : {Case{"refused", false}, Case{"raising", true}}) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        core->asyncCalls.clear();
        auto* w = open();
        record(w, 2);
        // The refusal is set after recording, so only the effect fails; PitchCore also writes no
        // file for it.
        core->refusals.insert("public.audio.pitchShift", {1, "shift failed"});
        core->asyncThrows = c.throws;
        choose(w, "titan");
        EXPECT_EQ(w->phase(), Phase::ready);
        EXPECT_FALSE(w->effectPath());
        ASSERT_NE(currentTopCapsule(), nullptr);
        if (c.throws) {
            // A thrown call yields a message that begins with the operationFailed text for an
            // empty detail.
            EXPECT_TRUE(currentTopCapsule()->message().startsWith(l10n().operationFailed(QString())));
        } else {
            EXPECT_EQ(currentTopCapsule()->message(), l10n().operationFailed("shift failed"));
        }
        // Send tries the effect again; it fails again and nothing leaves.
        w->sendButton()->click();
        settle(w);
        EXPECT_TRUE(sends().isEmpty());
        EXPECT_EQ(w->phase(), Phase::ready);
        EXPECT_TRUE(QFile::exists(*w->rawPath()));
        // "Original" sends the raw voice under its own name.
        core->refusals.clear();
        core->asyncThrows = false;
        // With the failure cleared, "original" sends without a shift and closes the sheet, ready
        // for the next case.
        choose(w, "original");
        w->sendButton()->click();
        ASSERT_TRUE(gone());
        ASSERT_EQ(sends().size(), 1);
        EXPECT_EQ(sends().first().value("effect").toString(), "original");
    }
}

// The recorder's own failures leave their lines in every build's log; a recording sent without
// trouble leaves none.
TEST_F(VoiceRecorder, ItsFailuresPrintTheirLinesAndASmoothSendNone) {
    {
        WarningCapture log;
        auto* w = open();
        record(w, 2);
        w->sendButton()->click();
        ASSERT_TRUE(gone());
        EXPECT_EQ(log.startingWith("[voice]"), QStringList());
    }
    {
        WarningCapture log;
        auto* w = open();
        record(w, 2);
        core->refusals.insert("public.audio.pitchShift", {1, "shift failed"});
        choose(w, "titan");
        // A refused shift logs exactly one line carrying the core's message.
        EXPECT_EQ(log.startingWith("[voice]"), QStringList{"[voice] pitchShift failed: shift failed"});
        core->refusals.clear();
        closeSheet();
    }
    {
        WarningCapture log;
        auto* w = open();
        w->recordButton()->click();
        clock.advance(1000);
        // The raw path is known while recording, though the fake writes the file only at stop.
        const QString raw = *w->rawPath();
        // The folder goes while recording, so no file can be written at the stop.
        QDir(tmp()).removeRecursively();
        w->recordButton()->click();
        // Waits up to 5000 ms for the failure line.
        ASSERT_TRUE(testing_support::spinUntil([&] { return !log.startingWith("[voice]").isEmpty(); }, 5000));
        EXPECT_EQ(log.startingWith("[voice]"), QStringList{"[voice] the recording file is missing: " + raw});
        closeSheet();
    }
}

// In Japanese, so that a text of the device layer (always English) cannot pass for the catalogue's.
TEST_F(VoiceRecorder, StartFailuresShowTheirSnackBarAndStayIdle) {
    // Each case's fixture fields are read when the sheet's recorder is made, after they are set in
    // the loop.
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("ja"))));
    struct Case {
        const char* name;
        bool permission;
        AudioRecorder::StartError error;
        QString deviceError;
        QString message;
    };
    const Case cases[] = {
        {"permission refused",
         false,
         AudioRecorder::StartError::None,
         {},
         l10n().grantMicrophonePermission()},
        {"system refuses access",
         true,
         AudioRecorder::StartError::NoPermission,
         {},
         l10n().grantMicrophonePermission()},
        {"no microphone", true, AudioRecorder::StartError::NoDevice, "No microphone found",
         l10n().grantMicrophonePermission()},
        {"microphone cannot be opened", true, AudioRecorder::StartError::NoDevice,
         "The microphone \"USB Mic\" could not be opened", l10n().grantMicrophonePermission()},
        {"file cannot be written",
         true,
         AudioRecorder::StartError::SaveFailed,
         {},
         l10n().recordingSaveFailed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permission = c.permission;
        startError = c.error;
        deviceError = c.deviceError;
        auto* w = open();
        w->recordButton()->click();
        clock.advance(400);
        EXPECT_EQ(w->phase(), Phase::idle);
        ASSERT_NE(currentActionSnackBar(), nullptr);
        EXPECT_EQ(currentActionSnackBar()->message(), c.message);
        EXPECT_TRUE(leftovers().isEmpty());
        closeSheet();
        clock.advance(5000);
    }
    // Restores English for the tests that follow.
    setCurrentLocalizations(localizationsForLocale(AppLocale(QStringLiteral("en"))));
}

TEST_F(VoiceRecorder, ClosingWhileRecordingEndsItAndRemovesItsFile) {
    auto* w = open();
    w->recordButton()->click();
    clock.advance(2000);
    // Nothing is on disk yet, since the fake writes at stop.
    ASSERT_EQ(leftovers().size(), 0);  // the fake writes at stop
    closeSheet();
    EXPECT_TRUE(leftovers().isEmpty());
    // Either the sheet deleted the recorder, which leaves the QPointer null, or the recorder has
    // stopped.
    EXPECT_TRUE(recorder == nullptr || !recorder->isRecording());
}

TEST_F(VoiceRecorder, ClosingDuringTheSendKeepsTheSentFileAndRemovesTheRest) {
    auto* w = open();
    record(w, 2);
    choose(w, "pixie");
    const QString raw = *w->rawPath();
    const QString sent = *w->effectPath();
    // Holds the host call unanswered, so the sheet stays in the sending phase.
    host->suspendCalls = true;
    w->sendButton()->click();
    EXPECT_EQ(w->phase(), Phase::sending);
    // While sending, discard is disabled.
    EXPECT_FALSE(w->discardButton()->isEnabled());
    closeSheet();
    ASSERT_TRUE(
        testing_support::spinUntil([this, raw] { return !sends().isEmpty() && !QFile::exists(raw); }));
    EXPECT_TRUE(QFile::exists(sent));
    EXPECT_EQ(sends().first().value("effect").toString(), "pixie");
}

// Once the core library took the request the voice is its message, failed or not: the sheet closes
// and offers no second send. Only a request that never reached it keeps the sheet ready.
TEST_F(VoiceRecorder, OnlyARequestTheCoreNeverTookKeepsTheSheetReady) {
    struct Case {
        const char* name;
        CoreReply reply;
        bool stays;
    } cases[] = {
        {"refused after it was taken", CoreReply{5, "relay gone", {}}, false},
        {"timed out after it was taken", CoreReply{100000, "Service timeout", {}}, false},
        {"never reached the core", CoreReply{100000, "Internal error: not loaded", {}, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        // Replaces the send reply for this case; the reply is captured by value.
        host->replies["net.startSendAsset"] = [reply = c.reply](const FakeServiceHost::Call&) {
            return reply;
        };
        auto* w = open();
        record(w, 2);
        const QString raw = *w->rawPath();
        w->sendButton()->click();
        if (c.stays) {
            ASSERT_TRUE(testing_support::spinUntil([w] { return w->phase() == Phase::ready; }));
            clock.advance(400);
            ASSERT_NE(currentActionSnackBar(), nullptr);
            // The snack bar carries the reply's own message.
            EXPECT_EQ(currentActionSnackBar()->message(), l10n().sendFailedWithError(c.reply.message));
            EXPECT_EQ(sheet(), w);
            EXPECT_TRUE(QFile::exists(raw));
            closeSheet();
        } else {
            ASSERT_TRUE(gone());
            EXPECT_TRUE(QFile::exists(raw)) << "the sent file stays for the core library";
        }
        // Every case sends exactly once.
        EXPECT_EQ(sends().size(), 1);
        clock.advance(5000);
    }
}

TEST_F(VoiceRecorder, PreviewPlaysTheEffectFileAndRecordingHoldsTheVoicePlayer) {
    QFile f(dir.path() + "/v.wav");
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    // Starts the shared voice player, so the test can check that recording takes it over.
    VoicePlayerService::instance().play(f.fileName(), "m1", 1000);
    ASSERT_TRUE(voice->isPlaying());
    auto* w = open();
    record(w, 2);
    // Starting to record paused the voice player.
    EXPECT_FALSE(voice->isPlaying());
    choose(w, "echo");
    w->previewButton()->click();
    settle(w);
    ASSERT_EQ(w->phase(), Phase::previewing);
    FakeAudioPlayer* preview = previewPlayers.last();
    // The preview player loads the current effect file, not the raw recording.
    EXPECT_EQ(preview->loaded, *w->effectPath());
    // Another effect stops the preview; the player's end clears it too.
    choose(w, "nova");
    // Choosing another effect ends the preview and returns to ready.
    EXPECT_EQ(w->phase(), Phase::ready);
    w->previewButton()->click();
    settle(w);
    ASSERT_EQ(w->phase(), Phase::previewing);
    // The preview player's end also returns the sheet to ready.
    preview->finish();
    EXPECT_EQ(w->phase(), Phase::ready);
}

TEST_F(VoiceRecorder, OpeningSweepsLeftoversOlderThanADay) {
    QDir().mkpath(tmp());
    auto make = [this](const QString& name, int ageHours) {
        QFile file(tmp() + "/" + name);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.flush();
        // Backdates the file's modification time by ageHours.
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageHours * 3600),
                         QFileDevice::FileModificationTime);
    };
    make("voice_raw_1.wav", 30);
    make("voice_fx_2.wav", 25);
    make("voice_raw_3.wav", 2);
    // Too old, but its name has neither voice_ prefix, so it is kept.
    make("other.wav", 48);
    open();
    // The voice_raw_ file at 30 h and the voice_fx_ file at 25 h are swept on open; the voice_raw_
    // file at 2 h stays. Both lists are in name order.
    EXPECT_EQ(leftovers(), (QStringList{"other.wav", "voice_raw_3.wav"}));
}

// In the sheet as the user opens it, Tab reaches the "Original" chip and marks it along its whole edge,
// cut by nothing around it, and the mark leaves every pixel of the chip's circle and label as it was:
// its circle's top and its letters' feet are whole, in both themes.
TEST_F(VoiceRecorder, TheChipsMarkInTheSheetIsWholeAndCrossesNeitherCircleNorLabel) {
    // Runs once per theme, since the ring colour and the chip's pixels differ between them.
    for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
        Theme::setMode(mode);
        SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
        auto* w = open();
        ASSERT_NE(w, nullptr);
        // The window must be active for focus to move to the chip and show its ring.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* chip = w->findChild<VoiceEffectChip*>(QStringLiteral("voiceEffect_original"));
        ASSERT_NE(chip, nullptr);
        // Waits for transitions to end, then crops the window's image to the chip's rectangle.
        const auto shot = [&] {
            testing_support::spinUntil([&] { return !testing_support::transitionsRunning(&window); });
            testing_support::drainEvents();
            return window.grab().toImage().copy(QRect(chip->mapTo(&window, QPoint()), chip->size()));
        };
        const QImage plain = shot();
        ASSERT_NE(testing_support::tabUntil(&window, [chip](QWidget* at) { return at == chip; }), nullptr);
        ASSERT_TRUE(FocusRing::shown(chip));
        const QImage marked = shot();
        // All four sides of the ring must appear in the focus-ring colour, uncut.
        EXPECT_TRUE(
            testing_support::ringSides(marked, marked.rect(), Theme::of(chip).focusRing.color).whole())
            << "the mark is cut";
        // Comparing the shots before and after, no pixel of the circle or the label may differ.
        EXPECT_EQ(testing_support::faceCrossed(plain, marked), 0)
            << "pixels of the circle or the label changed under the mark";
        closeSheet();
    }
    // Leaves the light theme set for the tests that follow.
    Theme::setMode(Theme::Mode::Light);
}

}  // namespace
