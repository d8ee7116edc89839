#pragma once

#include <QAbstractButton>

#include "widgets/media/media_glyphs.h"

class Spinner;

// The recorder sheet's painted controls; colours come from the theme.

// One effect: a 50 px circle with its symbol and the label under it; the selected one is filled. Both
// keep clear of the keyboard's mark along the chip's edge.
class VoiceEffectChip : public QAbstractButton {
    Q_OBJECT

public:
    VoiceEffectChip(MediaGlyph glyph, const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MediaGlyph _glyph;
    bool _selected = false;
};

// The round 72 px record button: a microphone on the primary colour, or a stop symbol on the error
// colour while recording.
class VoiceRecordButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit VoiceRecordButton(QWidget* parent = nullptr);
    void setRecording(bool recording);
    bool isRecordingLook() const { return _recording; }
    QSize sizeHint() const override { return {84, 84}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _recording = false;
};

// A pill with a symbol and a bold label, outlined or filled with the primary colour; a busy pill shows
// a small spinner in place of its symbol.
class VoicePillButton : public QAbstractButton {
    Q_OBJECT

public:
    VoicePillButton(bool filled, QWidget* parent = nullptr);
    void setFace(MediaGlyph glyph, const QString& label);
    void setBusy(bool busy);
    MediaGlyph glyph() const { return _glyph; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _filled;
    MediaGlyph _glyph = MediaGlyph::Play;
    Spinner* _spinner;
};
