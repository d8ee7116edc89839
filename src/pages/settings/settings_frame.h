#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"

class AppBar;
class QVBoxLayout;
class QWidget;
class SettingsCard;

// The frame every settings screen shares: an app bar over a scrolling column, and sections made of
// a heading and a card.
namespace SettingsFrame {

struct Page {
    AppBar* appBar;
    QWidget* body;
    QVBoxLayout* column;
};
// Fills `page` with the app bar and the scrolling column, 16 of margin at the sides.
Page build(QWidget* page, const QString& title);

// The heading (upper-cased) above `card`; retitle() changes the heading later.
QWidget* section(QWidget* parent, const QString& title, SettingsCard* card);
void retitle(QWidget* section, const QString& title);

// Waits for a settings write; a refusal or a failure to ask shows the reply's message through
// `context` (when it still lives) and answers false, so the caller can put its control back.
QCoro::Task<bool> reportWrite(QWidget* context, QCoro::Task<RespStatus> write);

// Hands an https address with a host to the system through the shell; anything else opens nothing.
bool openHttps(const QString& address);

}  // namespace SettingsFrame
