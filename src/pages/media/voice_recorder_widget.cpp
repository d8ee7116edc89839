/*
 * Runs the voice-message bottom sheet: record up to kMaxSeconds, choose a pitch effect, preview,
 * re-record and send. State lives in flags that phase() ranks and that refresh() renders in full
 * after every change. Recording writes a raw file; _applyEffect makes and caches one file for the
 * selected effect through the core library's pitch shift, and both preview and send go through it.
 * Coroutines hold a QPointer to notice the widget being destroyed while suspended, and generation
 * counters drop stale ticks and stale effect results. Temporary files go on discard, after a send,
 * on destruction unless a send started, and by a day-old sweep at construction.
 */
#include "pages/media/voice_recorder_widget.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include "l10n/current_localizations.h"
#include "libso/core_api_system.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "models/start_send_chat_asset_req.h"
#include "pages/media/voice_recorder_controls.h"
#include "platform/audio_player.h"
#include "platform/audio_recorder_factory.h"
#include "services/detached.h"
#include "services/file_service.h"
#include "services/service_texts.h"
#include "services/voice_player_service.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/spinner.h"
#include "ui/ui_clock.h"
#include "ui/ui_text.h"
#include "util/toast.h"

namespace {

// Routine notes go to this category at debug level; diagnostic() uses warning level.
Q_LOGGING_CATEGORY(lcRecorder, "corvane.recorder")

namespace {
// A failure of the recorder's own steps, printed in every build so that a report from the field
// carries it; the line is one text, as given.
void diagnostic(const QString& line) {
    qCWarning(lcRecorder).noquote() << line;
}
}  // namespace

// One tick a second; the timer counts whole seconds.
constexpr int kTickMs = 1000;
// Up to 20 checks 100 ms apart, about two seconds, for the file to appear after stopping.
constexpr int kFileChecks = 20;
constexpr int kFileCheckMs = 100;
// One day, 86400 seconds.
constexpr qint64 kLeftoverAgeSeconds = 24 * 60 * 60;

// Accepts an absent or empty path and ignores a failed removal.
void removeQuietly(const std::optional<QString>& path) {
    if (path && !path->isEmpty()) {
        QFile::remove(*path);
    }
}

// The round dot before the timer.
class TimerDot : public QWidget {
public:
    explicit TimerDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    // Set by refresh() before it calls update().
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(rect());
    }
};

// The name is taken by value, so it lives in the coroutine frame while the store is awaited.
QCoro::Task<void> storeEffect(QString name) {
    co_await KVStore::set(KvKey::voiceRecorderEffect, name);
}

}  // namespace

VoiceRecorderWidget::VoiceRecorderWidget(QString chatType, QString chatId, QWidget* parent)
    : QWidget(parent),
      _chatType(std::move(chatType)),
      _chatId(std::move(chatId)),
      _recorder(AudioRecorderFactory::create()),
      _previewPlayer(AudioPlayer::create()),
      _selectedEffect(VoiceEffects::all().first()) {
    setObjectName(QStringLiteral("voiceRecorder"));
    // Preview ending or failing only clears the flag; the file stays for another preview or the
    // send.
    connect(_previewPlayer.get(), &AudioPlayer::completed, this, [this] {
        _isPreviewPlaying = false;
        refresh();
    });
    connect(_previewPlayer.get(), &AudioPlayer::failed, this, [this](const QString& reason) {
        qCDebug(lcRecorder) << "[voice] preview failed:" << reason;
        _isPreviewPlaying = false;
        refresh();
    });
    // Files of sheets that never closed (a crash, a killed process) go after a day.
    VoiceEffects::sweepOlderThan(VoiceEffects::tmpDir(),
                                 QDateTime::currentDateTime().addSecs(-kLeftoverAgeSeconds));

    const ThemeTokens& t = Theme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 24);
    column->setSpacing(0);

    auto* title = new QLabel(l10n().sendVoice(), this);
    title->setObjectName(QStringLiteral("voiceRecorderTitle"));
    title->setFont(t.titleMedium.font());
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(12);

    auto* effectBlock = new QWidget(this);
    // Fixed heights keep the sheet from changing size as the status text and the button areas
    // swap.
    effectBlock->setFixedHeight(105);
    auto* effectColumn = new QVBoxLayout(effectBlock);
    effectColumn->setContentsMargins(0, 0, 0, 0);
    effectColumn->setSpacing(6);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(6);
    statusRow->addStretch(1);
    _statusSpinner = new Spinner(14, 2, effectBlock);
    statusRow->addWidget(_statusSpinner);
    _status = new QLabel(effectBlock);
    _status->setObjectName(QStringLiteral("voiceRecorderStatus"));
    _status->setFixedHeight(20);
    statusRow->addWidget(_status);
    statusRow->addStretch(1);
    effectColumn->addLayout(statusRow);
    auto* chipRow = new QHBoxLayout();
    chipRow->setSpacing(4);
    chipRow->addStretch(1);
    for (const VoiceEffect& effect : VoiceEffects::all()) {
        auto* chip = new VoiceEffectChip(effect.glyph, effect.label(), effectBlock);
        chip->setObjectName(QStringLiteral("voiceEffect_") + effect.name);
        // Each chip captures its own effect by value; clicks are ignored while an effect runs or a
        // send is under way.
        connect(chip, &QAbstractButton::clicked, this, [this, effect] {
            if (!_isProcessingEffect && !_isSending) {
                _selectEffect(effect);
            }
        });
        _chips.append(chip);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    effectColumn->addLayout(chipRow);
    effectColumn->addStretch(1);
    column->addWidget(effectBlock);

    auto* timerRow = new QHBoxLayout();
    timerRow->setSpacing(8);
    timerRow->addStretch(1);
    auto* dot = new TimerDot(this);
    _timerDot = dot;
    timerRow->addWidget(dot, 0, Qt::AlignVCenter);
    _timer = new QLabel(this);
    _timer->setObjectName(QStringLiteral("voiceRecorderTimer"));
    QFont timerFont;
    timerFont.setPixelSize(20);
    timerFont.setWeight(QFont::DemiBold);
    timerFont.setStyleHint(QFont::TypeWriter);
    _timer->setFont(timerFont);
    timerRow->addWidget(_timer);
    timerRow->addStretch(1);
    column->addLayout(timerRow);
    column->addSpacing(12);

    auto* actions = new QWidget(this);
    actions->setFixedHeight(100);
    auto* actionStack = new QVBoxLayout(actions);
    actionStack->setContentsMargins(0, 0, 0, 0);
    _idleArea = new QWidget(actions);
    auto* idleColumn = new QVBoxLayout(_idleArea);
    idleColumn->setContentsMargins(0, 0, 0, 0);
    idleColumn->setSpacing(0);
    _record = new VoiceRecordButton(_idleArea);
    _record->setObjectName(QStringLiteral("voiceRecordButton"));
    idleColumn->addWidget(_record, 0, Qt::AlignHCenter);
    _recordHint = new QLabel(_idleArea);
    _recordHint->setAlignment(Qt::AlignCenter);
    _recordHint->setFont(t.bodySmall.font());
    idleColumn->addWidget(_recordHint);
    actionStack->addWidget(_idleArea);
    // One button both starts and stops; stopping runs as a detached coroutine because it waits for
    // the file.
    connect(_record, &QAbstractButton::clicked, this, [this] {
        if (_isRecording) {
            runDetached(_stopRecording(), "stop recording");
        } else {
            _startRecording();
        }
    });

    _readyArea = new QWidget(actions);
    auto* readyRow = new QHBoxLayout(_readyArea);
    readyRow->setContentsMargins(0, 0, 0, 0);
    readyRow->setSpacing(8);
    readyRow->addStretch(1);
    _discardButton = new VoicePillButton(false, _readyArea);
    _discardButton->setObjectName(QStringLiteral("voiceDiscard"));
    _discardButton->setFace(MediaGlyph::Delete, l10n().reRecord());
    _previewButton = new VoicePillButton(false, _readyArea);
    _previewButton->setObjectName(QStringLiteral("voicePreview"));
    _sendButton = new VoicePillButton(true, _readyArea);
    _sendButton->setObjectName(QStringLiteral("voiceSend"));
    readyRow->addWidget(_discardButton);
    readyRow->addWidget(_previewButton);
    readyRow->addWidget(_sendButton);
    readyRow->addStretch(1);
    actionStack->addWidget(_readyArea);
    connect(_discardButton, &QAbstractButton::clicked, this, [this] { _discard(); });
    connect(_previewButton, &QAbstractButton::clicked, this,
            [this] { runDetached(_togglePreview(), "voice preview"); });
    connect(_sendButton, &QAbstractButton::clicked, this, [this] { runDetached(_send(), "send voice"); });
    column->addWidget(actions);

    // Loaded before the first refresh, so the saved chip shows selected from the start.
    _loadSavedEffect();
    refresh();
    // refresh() sets the state-dependent texts, so they follow a change of language.
    followLanguage(this, [this] { refresh(); });
}

VoiceRecorderWidget::~VoiceRecorderWidget() {
    // Bumping both counters marks any pending tick or effect result as stale.
    ++_tickGeneration;
    ++_effectGeneration;
    // A recording under way ends with the sheet; its file goes with the others below.
    try {
        if (_recorder->isRecording()) {
            _recorder->stop();
        }
    } catch (const std::exception& e) {
        diagnostic(QStringLiteral("[voice] stop() error: ") + QString::fromUtf8(e.what()));
    }
    // The recorder is stopped and released and the preview stopped before the files are deleted
    // below.
    _recorder.reset();
    _previewPlayer->stop();
    _previewPlayer.reset();
    // A send under way cleans up after itself.
    if (!_sendStarted) {
        _deleteTempFiles();
    }
}

// The order decides overlaps: for example processing during a preview reports processing, and
// recording wins over all.
VoiceRecorderWidget::Phase VoiceRecorderWidget::phase() const {
    if (_isRecording) {
        return Phase::recording;
    }
    if (_isSending) {
        return Phase::sending;
    }
    if (_isProcessingEffect) {
        return Phase::processing;
    }
    if (_isPreviewPlaying) {
        return Phase::previewing;
    }
    return _hasRecording ? Phase::ready : Phase::idle;
}

QString VoiceRecorderWidget::timerText() const {
    // For example "00:07 / " followed by the formatted maximum.
    return MediaPaint::formatSeconds(_elapsedSeconds) + QStringLiteral(" / ") +
           MediaPaint::formatSeconds(kMaxSeconds);
}

void VoiceRecorderWidget::_loadSavedEffect() {
    std::optional<QString> saved;
    try {
        // A read that throws leaves the default, the first effect.
        saved = KVStore::get<QString>(KvKey::voiceRecorderEffect,
                                      [](const QJsonValue& v) { return v.toString(); });
    } catch (const std::exception& e) {
        qCDebug(lcRecorder) << "[voice] saved effect unreadable:" << e.what();
    }
    if (saved) {
        // named() maps an unknown name to "original".
        _selectedEffect = VoiceEffects::named(*saved);
    }
}

void VoiceRecorderWidget::_startRecording() {
    // Only from an empty sheet: an existing recording must be discarded first.
    if (_isRecording || _hasRecording || _isSending) {
        return;
    }
    if (!_recorder->hasPermission()) {
        showSnackBar(this, l10n().grantMicrophonePermission());
        return;
    }
    const QString dir = VoiceEffects::tmpDir();
    if (dir.isEmpty()) {
        showSnackBar(this, l10n().recordingSaveFailed());
        return;
    }
    // The "voice_raw_" prefix puts the file under the sweep's "voice_*" pattern; the millisecond
    // stamp and newFilePath keep names unique.
    const QString path =
        VoiceEffects::newFilePath(dir, QStringLiteral("voice_raw_"), QDateTime::currentMSecsSinceEpoch());
    // One thing sounds at a time: the voice player and the preview hold still while recording.
    VoicePlayerService::instance().yieldToOtherSound();
    if (_isPreviewPlaying) {
        _previewPlayer->stop();
        _isPreviewPlaying = false;
    }
    // Starts as SaveFailed, so a thrown exception counts as a failure with the save-failed
    // message.
    AudioRecorder::StartError error = AudioRecorder::StartError::SaveFailed;
    try {
        error = _recorder->start(path);
    } catch (const std::exception& e) {
        qCDebug(lcRecorder) << "[voice] start() error:" << e.what();
    }
    if (error != AudioRecorder::StartError::None) {
        // Removes whatever partial file the failed start may have left.
        QFile::remove(path);
        // The device layer's own words (English, naming the device) go to the log only; a missing or
        // unopenable microphone is pointed to the system's microphone settings, the catalogue's
        // nearest text, in the user's language.
        qCDebug(lcRecorder) << "[voice] recorder did not start:" << _recorder->lastError();
        const bool microphone =
            error == AudioRecorder::StartError::NoPermission || error == AudioRecorder::StartError::NoDevice;
        showSnackBar(this, microphone ? l10n().grantMicrophonePermission() : l10n().recordingSaveFailed());
        return;
    }
    _isRecording = true;
    _hasRecording = false;
    _rawPath = path;
    _effectPath.reset();
    _effectPathEffect.reset();
    _elapsedSeconds = 0;
    // A new generation starts this recording's tick chain; an older chain stops at its next tick.
    const quint64 generation = ++_tickGeneration;
    UiClock::current().singleShot(kTickMs, this, [this, generation] { tick(generation); });
    refresh();
}

void VoiceRecorderWidget::tick(quint64 generation) {
    // A tick of an earlier recording, or one arriving after stop, ends the chain without
    // rescheduling.
    if (generation != _tickGeneration || !_isRecording) {
        return;
    }
    ++_elapsedSeconds;
    refresh();
    // At the limit the recording stops by itself and no further tick is scheduled.
    if (_elapsedSeconds >= kMaxSeconds) {
        runDetached(_stopRecording(), "stop recording");
        return;
    }
    UiClock::current().singleShot(kTickMs, this, [this, generation] { tick(generation); });
}

QCoro::Task<> VoiceRecorderWidget::_stopRecording() {
    if (!_isRecording) {
        co_return;
    }
    // Ticking stops before anything is awaited, so the count cannot grow during stop.
    ++_tickGeneration;
    const int counted = _elapsedSeconds;
    _isRecording = false;
    refresh();
    std::optional<QString> finished;
    try {
        // stop() may report a final path; an empty or absent result keeps the path given to
        // start().
        finished = _recorder->stop();
    } catch (const std::exception& e) {
        diagnostic(QStringLiteral("[voice] stop() error: ") + QString::fromUtf8(e.what()));
    }
    if (finished && !finished->isEmpty()) {
        _rawPath = *finished;
    }
    // The check loop suspends, so the widget may be gone when it resumes.
    QPointer<VoiceRecorderWidget> self(this);
    bool exists = _rawPath && QFileInfo(*_rawPath).isFile();
    for (int i = 0; _rawPath && !exists && i < kFileChecks; ++i) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(kFileCheckMs));
        if (!self) {
            co_return;
        }
        exists = _rawPath && QFileInfo(*_rawPath).isFile();
    }
    if (!exists) {
        diagnostic(QStringLiteral("[voice] the recording file is missing: ") + _rawPath.value_or(QString()));
        _rawPath.reset();
        showSnackBar(this, l10n().recordingSaveFailed());
        refresh();
        co_return;
    }
    // A stop before the first tick means zero counted seconds; such a recording is dropped.
    if (counted <= 0) {
        // Nothing worth sending: the file goes at once.
        removeQuietly(_rawPath);
        _rawPath.reset();
        refresh();
        co_return;
    }
    _hasRecording = true;
    refresh();
    // The effect is made at once, so preview and send usually find it ready.
    co_await _applyEffect();
}

QCoro::Task<std::optional<QString>> VoiceRecorderWidget::_applyEffect() {
    if (!_rawPath) {
        co_return std::nullopt;
    }
    // A copy, so a selection made while this run is suspended does not change what it produces or
    // caches.
    const VoiceEffect effect = _selectedEffect;
    if (effect.isOriginal()) {
        // With no effect the raw file itself is the result, so _effectPath equals _rawPath; that
        // is why cleanup compares the two before removing.
        _effectPath = _rawPath;
        _effectPathEffect = effect;
        // A copy: QCoro moves from a non-const lvalue handed to co_return.
        co_return std::optional<QString>(_rawPath);
    }
    // Cache hit: the same effect and its file is still on disk.
    if (_effectPath && _effectPathEffect == effect && QFileInfo(*_effectPath).isFile()) {
        co_return std::optional<QString>(_effectPath);
    }
    // The previous effect file is removed, never the raw one.
    if (_effectPath && _effectPath != _rawPath) {
        removeQuietly(_effectPath);
    }
    _effectPath.reset();
    _effectPathEffect.reset();
    const QString input = *_rawPath;
    const QString dir = VoiceEffects::tmpDir();
    const QString output = dir.isEmpty() ? QString()
                                         : VoiceEffects::newFilePath(dir, QStringLiteral("voice_fx_"),
                                                                     QDateTime::currentMSecsSinceEpoch());
    // Identifies this run; a later run or the destructor raises the counter and this result is
    // then dropped.
    const quint64 generation = ++_effectGeneration;
    _isProcessingEffect = true;
    refresh();
    QPointer<VoiceRecorderWidget> self(this);
    QString reason = l10n().recordingSaveFailed();
    bool ok = false;
    if (!output.isEmpty()) {
        // Listed before the call, so cleanup finds the file even if this run is abandoned.
        _effectFiles.append(output);
        try {
            const RespStatus reply = co_await CoreApi::Public::pitchShift(input, effect.factor, output);
            // Success is a written file; a reply of 0 without one is a failure too.
            ok = reply.ok() && QFileInfo(output).isFile() && QFileInfo(output).size() > 0;
            // A good reply without a file keeps the generic text; a failed reply gives the core
            // library's message.
            reason = reply.ok() ? l10n().recordingSaveFailed() : reply.message;
            if (!ok) {
                diagnostic(QStringLiteral("[voice] pitchShift failed: ") + reply.message);
            }
        } catch (const std::exception& e) {
            reason = ServiceTexts::errorText(e);
            diagnostic(QStringLiteral("[voice] pitchShift error: ") + reason);
        }
    }
    // A stale run returns nothing and leaves the processing flag to the newer run; its output
    // stays listed in _effectFiles for cleanup.
    if (!self || generation != _effectGeneration) {
        co_return std::nullopt;
    }
    _isProcessingEffect = false;
    if (ok) {
        _effectPath = output;
        _effectPathEffect = effect;
        refresh();
        co_return output;
    }
    // The raw voice is never sent under the effect's name: the user chooses what happens instead.
    QFile::remove(output);
    refresh();
    showError(this, l10n().operationFailed(reason));
    co_return std::nullopt;
}

void VoiceRecorderWidget::_selectEffect(const VoiceEffect& effect) {
    // Effects compare by name; choosing the current one again keeps its cached file.
    if (effect == _selectedEffect) {
        return;
    }
    if (_effectPath && _effectPath != _rawPath) {
        removeQuietly(_effectPath);
    }
    _selectedEffect = effect;
    _effectPath.reset();
    _effectPathEffect.reset();
    if (_isPreviewPlaying) {
        _previewPlayer->stop();
        _isPreviewPlaying = false;
    }
    refresh();
    // The choice is stored in the background.
    runDetached(storeEffect(effect.name), "store voice effect");
    if (_hasRecording) {
        // The QPointer is a coroutine parameter, so it lives in the coroutine frame rather than in
        // a lambda capture that ends with the call.
        runDetached(
            [](QPointer<VoiceRecorderWidget> self) -> QCoro::Task<void> {
                if (self) {
                    co_await self->_applyEffect();
                }
            }(this),
            "voice effect");
    }
}

QCoro::Task<> VoiceRecorderWidget::_togglePreview() {
    // Needs a raw file; ignored while an effect runs or a send is under way.
    if (!_rawPath || _isProcessingEffect || _isSending) {
        co_return;
    }
    if (_isPreviewPlaying) {
        _previewPlayer->stop();
        _isPreviewPlaying = false;
        refresh();
        co_return;
    }
    QPointer<VoiceRecorderWidget> self(this);
    const std::optional<QString> file = co_await _applyEffect();
    // The last check catches a preview started by another click while this one awaited the effect.
    if (!self || !file || !QFileInfo(*file).isFile() || _isPreviewPlaying) {
        co_return;
    }
    // Other voice playback yields before the preview sounds.
    VoicePlayerService::instance().yieldToOtherSound();
    _previewPlayer->play(*file);
    _isPreviewPlaying = true;
    refresh();
}

void VoiceRecorderWidget::_discard() {
    // Ignored while an effect runs or a send is under way.
    if (_isProcessingEffect || _isSending) {
        return;
    }
    _previewPlayer->stop();
    _deleteTempFiles();
    _hasRecording = false;
    _isPreviewPlaying = false;
    _rawPath.reset();
    _effectPath.reset();
    _effectPathEffect.reset();
    _elapsedSeconds = 0;
    refresh();
}

QCoro::Task<> VoiceRecorderWidget::_send() {
    if (!_rawPath || !_hasRecording || _isProcessingEffect || _isSending) {
        co_return;
    }
    QPointer<VoiceRecorderWidget> self(this);
    _previewPlayer->stop();
    _isPreviewPlaying = false;
    refresh();
    // A missing effect file is made now; a failed one sends nothing.
    const std::optional<QString> file = co_await _applyEffect();
    // The _isSending check catches a second send that began while this one awaited the effect.
    if (!self || !file || _isSending) {
        co_return;
    }
    _isSending = true;
    _sendStarted = true;
    _sentFile = file;
    refresh();
    const QString raw = *_rawPath;
    QStringList others = _effectFiles;
    others.append(raw);
    // Every file except the sent one; with no effect the sent file is the raw file, so the raw
    // file leaves the list.
    others.removeAll(*file);
    const StartSendChatAssetReq request{
        _chatType, _chatId, *file, QStringLiteral("voice"), false, _elapsedSeconds, _selectedEffect.name};
    // Once the core library has the request, the voice is its message: a refusal or a time-out after
    // that shows in the chat (failed, with Resend), so the sheet closes as after a success and offers
    // no second send of the same voice. Only a request that never got there is this sheet's failure.
    QString error;
    try {
        const CoreReply reply = co_await FileService().startSendAsset(request);
        if (!reply.reachedCore) {
            error = reply.message;
        }
    } catch (const std::exception& e) {
        error = ServiceTexts::errorText(e);
    }
    // On success the sent file stays with the core library and every other file goes.
    if (error.isEmpty()) {
        // The core library keeps its own copy of what was sent; the rest goes now.
        for (const QString& path : std::as_const(others)) {
            QFile::remove(path);
        }
    } else if (!self) {
        // Nobody is left to try again: nothing of this recording stays behind.
        for (const QString& path : std::as_const(others)) {
            QFile::remove(path);
        }
        QFile::remove(*file);
    }
    if (!self) {
        co_return;
    }
    _isSending = false;
    if (!error.isEmpty()) {
        // After a failure the files stay so the user can try again, and the destructor cleans them
        // up if the sheet closes.
        _sendStarted = false;
        _sentFile.reset();
        refresh();
        showSnackBar(this, l10n().sendFailedWithError(error));
        co_return;
    }
    // _sendStarted stays true, so the destructor does not delete the file that was sent.
    _effectFiles.clear();
    refresh();
    emit sent();
}

void VoiceRecorderWidget::_deleteTempFiles() {
    removeQuietly(_rawPath);
    // With no effect both paths name one file, which is removed once.
    if (_effectPath != _rawPath) {
        removeQuietly(_effectPath);
    }
    for (const QString& path : std::as_const(_effectFiles)) {
        QFile::remove(path);
    }
    _effectFiles.clear();
}

void VoiceRecorderWidget::refresh() {
    const ThemeTokens& t = Theme::of(this);
    // While busy the three pills are disabled and the send pill shows its spinner.
    const bool busy = _isProcessingEffect || _isSending;
    _statusSpinner->setVisible(_isProcessingEffect);
    _statusSpinner->setColor(t.primary);
    if (_isProcessingEffect) {
        _status->setText(l10n().processingVoiceEffect());
        QFont f = t.bodySmall.font();
        f.setBold(true);
        _status->setFont(f);
        _status->setStyleSheet(QStringLiteral("color: %1;").arg(t.primary.name()));
    } else {
        _status->setText(_hasRecording ? l10n().voiceEffect() : QString());
        _status->setFont(t.bodySmall.font());
        _status->setStyleSheet(QStringLiteral("color: %1;").arg(t.onSurfaceVariant.name()));
    }
    for (int i = 0; i < _chips.size(); ++i) {
        // The chips were made in all() order, so index i is the same effect.
        _chips[i]->setSelected(VoiceEffects::all()[i] == _selectedEffect);
    }
    // _timerDot always holds the TimerDot made in the constructor.
    auto* dot = static_cast<TimerDot*>(_timerDot);
    dot->color = _isRecording ? t.error : MediaPaint::faded(t.onSurfaceVariant, 0.4);
    dot->update();
    _timer->setText(timerText());
    _timer->setStyleSheet(QStringLiteral("color: %1;")
                              .arg((_isRecording ? t.error : t.onSurfaceVariant).name(QColor::HexArgb)));
    // Exactly one of the two action areas shows: the record button before a recording exists, the
    // pills after.
    _idleArea->setVisible(!_hasRecording);
    _readyArea->setVisible(_hasRecording);
    _record->setRecording(_isRecording);
    _recordHint->setText(_isRecording ? l10n().tapToStop() : l10n().tapToStartRecording());
    _recordHint->setStyleSheet(QStringLiteral("color: %1;").arg(t.onSurfaceVariant.name()));
    _previewButton->setFace(_isPreviewPlaying ? MediaGlyph::Stop : MediaGlyph::Play,
                            _isPreviewPlaying ? l10n().stop() : l10n().preview());
    _sendButton->setFace(MediaGlyph::Send, _isSending ? l10n().sending() : l10n().send());
    _sendButton->setBusy(busy);
    for (VoicePillButton* b : {_discardButton, _previewButton, _sendButton}) {
        b->setEnabled(!busy);
    }
}

void showVoiceRecorderSheet(QWidget* context, const QString& chatId, const QString& chatType) {
    // Made without a parent; the bottom sheet is given it below.
    auto* recorder = new VoiceRecorderWidget(chatType, chatId);
    // The connection's context is the recorder, so it goes with the widget; on a successful send
    // the sheet's modal route closes.
    QObject::connect(recorder, &VoiceRecorderWidget::sent, recorder, [recorder] {
        if (ModalRoute* route = ModalRoute::of(recorder)) {
            route->close();
        }
    });
    BottomSheetOptions options;
    options.showHandle = true;
    // The task from BottomSheet::show is passed as a parameter, so it lives in the coroutine frame
    // while it is awaited in the background.
    runDetached([](QCoro::Task<QVariant> shown) -> QCoro::Task<void> { co_await std::move(shown); }(
                                                    BottomSheet::show(context, recorder, options)),
                "voice recorder sheet");
}
