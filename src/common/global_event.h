#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

#include "common/global_event_type.h"

class QWidget;

// A screen factory carried by pushRightPanel: given the widget that asks, it builds the page.
using PageBuilder = std::function<QWidget*(QWidget* context)>;

// One application event: its kind and its payload. The payload is null, a decoded JSON object, the
// raw text of the frame, a QList<Message> (chatMessageNew) or a PageBuilder, as the kind has it.
struct GlobalEvent {
    GlobalEventType type = GlobalEventType::error;
    QVariant data;

    bool hasData() const { return data.isValid(); }
    QJsonObject map() const { return data.value<QJsonObject>(); }
    QString text() const { return data.value<QString>(); }
    PageBuilder builder() const { return data.value<PageBuilder>(); }
    template <typename T>
    T as() const {
        return data.value<T>();
    }
};
