/*
 * Reads join-request and application rows from JSON and formats their fields. It also keeps
 * ApplicationSelection: the rows, an ordered list of selected local group ids, and a select-mode
 * flag. Selected ids are unique and non-empty, and setRows drops those that no longer match a row.
 * Select mode ends when setRows, toggle or clear leaves the selection empty.
 */
#include "pages/groups/group_join_rules.h"

#include <QDateTime>

#include "l10n/current_localizations.h"
#include "models/json_reader.h"
#include "util/time_format.h"

namespace GroupJoinRules {

QString localGroupIdOf(const QJsonObject& row) {
    return row.value(QLatin1String("local_group_id")).toString();
}

QString requestTime(qint64 msSinceEpoch, const QTimeZone& zone) {
    // Zero or negative times show nothing rather than a date near the epoch.
    if (msSinceEpoch <= 0) {
        return {};
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msSinceEpoch, zone);
    if (!at.isValid()) {
        return {};
    }
    // Month and day are unpadded and the time uses 24 hours: 5 March at 09:07 reads 3/5 09:07.
    return QStringLiteral("%1/%2 %3")
        .arg(at.date().month())
        .arg(at.date().day())
        .arg(at.time().toString(QStringLiteral("HH:mm")));
}

QString shortId(const QString& id) {
    // Ids of up to 16 characters are shown whole; a 40-character id becomes its first 8, three
    // dots and last 6, 17 characters in all.
    if (id.size() <= 16) {
        return id;
    }
    return id.left(8) + QStringLiteral("...") + id.right(6);
}

std::optional<qint64> requestId(const QJsonObject& row) {
    // Checked before any conversion: a relay's number may lie beyond 64 bits.
    const std::optional<qint64> id = JsonReader::integerOf(row.value(QLatin1String("id")));
    if (!id || *id <= 0) {
        return std::nullopt;
    }
    return id;
}

QString requestTimeOf(const QJsonObject& row, const QTimeZone& zone) {
    const std::optional<qint64> ms = JsonReader::integerOf(row.value(QLatin1String("request_time")));
    return ms ? requestTime(*ms, zone) : QString();
}

ApplicationStatus applicationStatus(const QJsonObject& row) {
    const QString status = row.value(QLatin1String("status")).toString();
    if (status == QLatin1String("approved")) {
        return ApplicationStatus::approved;
    }
    if (status == QLatin1String("rejected")) {
        return ApplicationStatus::rejected;
    }
    // Any other or missing status counts as pending.
    return ApplicationStatus::pending;
}

QString expiryText(qint64 expireTimeMs) {
    // Zero or less means no expiry, shown as permanent.
    return expireTimeMs <= 0 ? l10n().permanent() : formatTimestamp(expireTimeMs);
}

}  // namespace GroupJoinRules

void ApplicationSelection::setRows(QList<QJsonObject> rows) {
    _rows = std::move(rows);
    QStringList kept;
    // Ids are kept in selection order; those without a matching row are dropped.
    for (const QString& id : _selected) {
        const bool exists = std::any_of(_rows.cbegin(), _rows.cend(), [&](const QJsonObject& r) {
            return GroupJoinRules::localGroupIdOf(r) == id;
        });
        if (exists) {
            kept.append(id);
        }
    }
    _selected = kept;
    if (_selected.isEmpty()) {
        _selectMode = false;
    }
}

void ApplicationSelection::begin(const QString& id) {
    if (id.isEmpty()) {
        return;
    }
    _selectMode = true;
    if (!_selected.contains(id)) {
        _selected.append(id);
    }
}

void ApplicationSelection::toggle(const QString& id) {
    // Removing the last selected id leaves select mode; adding one does not enter it.
    if (_selected.removeOne(id)) {
        if (_selected.isEmpty()) {
            _selectMode = false;
        }
        return;
    }
    if (!id.isEmpty()) {
        _selected.append(id);
    }
}

void ApplicationSelection::selectAll() {
    // Select all works as a toggle: when everything is already selected, it clears and leaves
    // select mode.
    if (allSelected()) {
        clear();
        return;
    }
    _selected.clear();
    for (const QJsonObject& row : _rows) {
        const QString id = GroupJoinRules::localGroupIdOf(row);
        if (!id.isEmpty() && !_selected.contains(id)) {
            _selected.append(id);
        }
    }
}

void ApplicationSelection::clear() {
    _selected.clear();
    _selectMode = false;
}

void ApplicationSelection::remove(const QString& id) {
    // setRows then prunes the removed id from the selection.
    _rows.removeIf([&](const QJsonObject& r) { return GroupJoinRules::localGroupIdOf(r) == id; });
    setRows(_rows);
}

qsizetype ApplicationSelection::selectableCount() const {
    // Distinct non-empty ids are counted, so duplicate rows count once.
    QStringList ids;
    for (const QJsonObject& row : _rows) {
        const QString id = GroupJoinRules::localGroupIdOf(row);
        if (!id.isEmpty() && !ids.contains(id)) {
            ids.append(id);
        }
    }
    return ids.size();
}
