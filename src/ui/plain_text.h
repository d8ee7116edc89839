#pragma once

#include <QString>

// Text from outside (peers, servers, the network configuration) shown by the toolkit. Qt reads a
// tooltip or an automatic-format label as rich text when it looks like markup, and rich text loads
// images from any path it names: such text is only ever shown as plain text, and cut before layout so
// that a megabyte of one word cannot stall a paint.
namespace PlainText {

// What a row or a tooltip shows of one text at most, in UTF-16 units; far wider than any line.
inline constexpr qsizetype kShownUnits = 300;

// The text cut to at most maxUnits UTF-16 units at a grapheme boundary (a cluster, a surrogate pair
// or an emoji sequence is never split); the text itself when it is short enough.
QString cut(const QString& text, qsizetype maxUnits = kShownUnits);

// A tooltip that shows exactly the text given (cut to kShownUnits, line breaks kept), whatever
// markup it contains.
QString toolTip(const QString& text);

}  // namespace PlainText
