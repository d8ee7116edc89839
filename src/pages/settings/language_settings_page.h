#pragma once

#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class AppBar;
class SettingsRow;

// Chooses the interface language, or lets it follow the system. A choice is stored, then the root is
// told (uiLanguageUpdate) and every open screen retranslates; the screen stays open.
class LanguageSettingsPage : public QWidget {
    Q_OBJECT

public:
    explicit LanguageSettingsPage(QWidget* parent = nullptr);

    // The codes in the order of the rows; none follows the system.
    static QList<std::optional<QString>> choices();
    // The row ticked for a stored setting: itself when offered, else the language in use.
    static std::optional<QString> tickedChoice(const std::optional<QString>& stored);

    QCoro::Task<> choose(std::optional<QString> code);
    std::optional<QString> selected() const { return _selected; }
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<QString> _selected;
    AppBar* _appBar = nullptr;
    QList<SettingsRow*> _rows;
};
