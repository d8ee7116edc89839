#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pages/media/voice_effects.h"

class AudioPlayer;
class AudioRecorder;
class QLabel;
class Spinner;
class VoiceEffectChip;
class VoicePillButton;
class VoiceRecordButton;

// The voice recorder of a chat: one recording of at most three minutes, an effect from the chips, a
// preview and the send. The effect is the core library's pitch shift; when it fails nothing is sent
// under the effect's name: the user is told, and the recording stays for "Original", another effect
// or a discard. Every file the sheet made is gone when it closes, except the one handed to the send.
class VoiceRecorderWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxSeconds = 180;

    VoiceRecorderWidget(QString chatType, QString chatId, QWidget* parent = nullptr);
    ~VoiceRecorderWidget() override;

    enum class Phase { idle, recording, ready, processing, previewing, sending };
    Phase phase() const;
    int elapsedSeconds() const { return _elapsedSeconds; }
    const VoiceEffect& selectedEffect() const { return _selectedEffect; }
    const std::optional<QString>& rawPath() const { return _rawPath; }
    const std::optional<QString>& effectPath() const { return _effectPath; }
    QString timerText() const;

    // The controls, for tests and the gallery.
    VoiceRecordButton* recordButton() const { return _record; }
    VoicePillButton* discardButton() const { return _discardButton; }
    VoicePillButton* previewButton() const { return _previewButton; }
    VoicePillButton* sendButton() const { return _sendButton; }
    VoiceEffectChip* effectChip(int index) const { return _chips.value(index); }
    QLabel* statusLabel() const { return _status; }

signals:
    // The voice went to the file service; the sheet closes.
    void sent();

private:
    void _startRecording();
    QCoro::Task<> _stopRecording();
    QCoro::Task<> _togglePreview();
    void _discard();
    QCoro::Task<> _send();
    void _selectEffect(const VoiceEffect& effect);
    // The file for the selected effect, made when missing; none when it cannot be made (the user has
    // been told).
    QCoro::Task<std::optional<QString>> _applyEffect();
    void _loadSavedEffect();
    void _deleteTempFiles();
    void tick(quint64 generation);
    void refresh();

    const QString _chatType;
    const QString _chatId;
    std::unique_ptr<AudioRecorder> _recorder;
    std::unique_ptr<AudioPlayer> _previewPlayer;
    bool _isRecording = false;
    bool _hasRecording = false;
    bool _isSending = false;
    bool _isProcessingEffect = false;
    bool _isPreviewPlaying = false;
    bool _sendStarted = false;
    std::optional<QString> _rawPath;
    std::optional<QString> _effectPath;
    std::optional<VoiceEffect> _effectPathEffect;
    // Every effect file asked of the core library, removed at close unless it was sent.
    QStringList _effectFiles;
    std::optional<QString> _sentFile;
    int _elapsedSeconds = 0;
    // The ticker's generation: a tick of an earlier recording does nothing.
    quint64 _tickGeneration = 0;
    quint64 _effectGeneration = 0;
    VoiceEffect _selectedEffect;

    QLabel* _status;
    Spinner* _statusSpinner;
    QList<VoiceEffectChip*> _chips;
    QWidget* _timerDot;
    QLabel* _timer;
    QWidget* _idleArea;
    VoiceRecordButton* _record;
    QLabel* _recordHint;
    QWidget* _readyArea;
    VoicePillButton* _discardButton;
    VoicePillButton* _previewButton;
    VoicePillButton* _sendButton;
};

// Opens the recorder for a chat ("P" with the peer's id, "G" with the group's) as a bottom sheet that
// closes itself after a send. Returns at once.
void showVoiceRecorderSheet(QWidget* context, const QString& chatId, const QString& chatType);
