#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// What the joining screens show of the core's rows, without pixels: request times, shortened ids, the
// state of an application, and the selection of the applications list.
namespace GroupJoinRules {

// "M/d HH:mm" in `zone` (3/7 09:05); empty for 0 or less.
QString requestTime(qint64 msSinceEpoch, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same for a row's "request_time"; empty when it is not a whole number of milliseconds.
QString requestTimeOf(const QJsonObject& row, const QTimeZone& zone = QTimeZone::systemTimeZone());
// Ids over 16 characters read as their first 8, "..." and their last 6.
QString shortId(const QString& id);
// The local group a row of the core belongs to.
QString localGroupIdOf(const QJsonObject& row);
// A join request's id, or none when the row has no integer "id": such a row offers no action, since
// acting on it would act on some other request.
std::optional<qint64> requestId(const QJsonObject& row);

enum class ApplicationStatus { pending, approved, rejected };
ApplicationStatus applicationStatus(const QJsonObject& row);

// The expiry line of an invitation: "Permanent" for 0, else the local date and time.
QString expiryText(qint64 expireTimeMs);

}  // namespace GroupJoinRules

// The user's applications and which of them are picked for deletion. Rows keep the core's order; the
// selection holds only ids of rows that exist, and selection mode ends whenever it empties.
class ApplicationSelection {
public:
    const QList<QJsonObject>& rows() const { return _rows; }
    bool selectMode() const { return _selectMode; }
    const QStringList& selected() const { return _selected; }
    bool isSelected(const QString& id) const { return _selected.contains(id); }
    bool allSelected() const { return !_rows.isEmpty() && _selected.size() == selectableCount(); }

    void setRows(QList<QJsonObject> rows);
    // A long press: selection mode with that row picked.
    void begin(const QString& id);
    void toggle(const QString& id);
    // Everything selectable, or nothing (and the mode ends) when everything already was.
    void selectAll();
    void clear();
    // The row leaves the list before the core is asked, so the swipe reads as done.
    void remove(const QString& id);

private:
    qsizetype selectableCount() const;

    QList<QJsonObject> _rows;
    QStringList _selected;
    bool _selectMode = false;
};
