#pragma once

#include <QString>

class AppLocalizations;

// The conversation list shows a chat's last message as the core library gives it, and for a note the
// system wrote (a group's change, a call, a friendship begun) that is the note's English fallback.
// This writes such a preview in the language in use, as the chat shows the note: a text that is one of
// the system templates in English, whole, with its arguments in place, comes back as that template
// in `l10n` with the same arguments. Any other text comes back as it is.
namespace SystemPreview {

QString inLanguage(const QString& preview, const AppLocalizations& l10n);

}  // namespace SystemPreview
