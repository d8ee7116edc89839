#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// What a paste or a drop into the composer holds, in the order it is handled: local files first,
// then a picture, then text. Anything else is Nothing and inserts nothing.
enum class PasteKind { Files, Image, Text, Nothing };

PasteKind classifyPaste(const QMimeData* data);
// The local paths of the data's file URLs, in their order (remote URLs are not files).
QStringList localFilePaths(const QMimeData* data);
// The first http or https address in `text` (up to white space or one of "<>[]"), or the empty text.
QString extractFirstUrl(const QString& text);
// Every such address in `text`, in order.
QStringList extractUrls(const QString& text);
