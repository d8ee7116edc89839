#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include <qcoro/qcorotask.h>

class Button;
class CameraSource;
class ContactsIconButton;
class QSpacerItem;
class StyledLabel;

// Reads a QR code from the camera, or from a picture the user picks, and replaces itself with what it
// names: a user's details or an invitation's preview. One scan is handled at a time: while a code is
// being handled (or a picture is being picked) further frames are ignored and the camera is paused.
class ScanQrPage : public QWidget {
    Q_OBJECT

public:
    explicit ScanQrPage(QWidget* parent = nullptr);
    ~ScanQrPage() override;

    bool handled() const { return _handled; }
    bool cameraFailed() const { return !_cameraError.isEmpty(); }
    // The last start found no camera at all.
    bool noCamera() const { return _noCamera; }
    QString cameraError() const { return _cameraError; }
    bool decoding() const { return _decoding; }
    CameraSource* camera() const { return _camera.get(); }

    QCoro::Task<> handleScanned(QString text);
    QCoro::Task<> _pickFromGallery();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> onFrame(QImage frame);
    void refresh();
    // Why the torch cannot be switched now; empty when it can.
    QString torchWhyNot() const;

    std::unique_ptr<CameraSource> _camera;
    bool _handled = false;
    bool _decoding = false;
    bool _picking = false;
    QString _cameraError;
    bool _noCamera = false;
    QImage _frame;
    QWidget* _viewport;
    ContactsIconButton* _torch;
    StyledLabel* _hint;
    StyledLabel* _error;
    Button* _pickInstead;
    QSpacerItem* _topSpace;
};
