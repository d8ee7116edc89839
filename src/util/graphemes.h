#pragma once

#include <QStringList>

// The text's extended grapheme clusters (what a reader sees as one character), in order.
QStringList graphemeClusters(const QString& text);
// The first cluster, or the empty text.
QString firstGraphemeCluster(const QString& text);
