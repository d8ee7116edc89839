#pragma once

#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class Button;
class QrView;
class Spinner;

// A QR card (avatar, name, an optional line and the code of a text) with a button that saves the card
// as "corvane_qr_<ms>.png" in the Downloads folder and, for invitations, the link with a copy button.
class QrDisplayPage : public QWidget {
    Q_OBJECT

public:
    QrDisplayPage(QString title, QString subtitle, QString avatar, QString qrData, QString link = {},
                  bool isGroup = false, QWidget* parent = nullptr);

    QWidget* card() const { return _card; }
    QrView* qrView() const { return _qr; }
    bool saving() const { return _saving; }
    // The file the last save wrote, or empty.
    QString lastSaved() const { return _lastSaved; }

    QCoro::Task<> _saveToGallery();

    // Where saved cards go; the user's Downloads folder unless a test sets another.
    static void setDownloadsDirectory(std::function<QString()> dir);

    // The spinner that stands in the button's icon while a save runs.
    Spinner* saveSpinner() const { return _saveSpinner; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeSaveSpinner();

    QString _qrData;
    QString _link;
    QWidget* _card;
    QrView* _qr;
    Button* _save;
    Spinner* _saveSpinner;
    bool _saving = false;
    QString _lastSaved;
};
