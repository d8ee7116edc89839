/*
 * A location part: two double coordinates starting at 0.0, an address and a name, with JSON
 * conversion and memberwise equality.
 */
#pragma once

#include <QJsonObject>
#include <QString>

// A place shared in a message.
struct LocationContent {
    double latitude = 0.0;
    double longitude = 0.0;
    QString address;
    QString name;

    static LocationContent fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const LocationContent&) const = default;
};
