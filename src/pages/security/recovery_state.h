#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the recovery phrase, restore and backup screens that need no pixels: how typed words
// become a phrase, how sizes read and which catalogue text a refusal of the core shows.
namespace RecoveryState {

inline constexpr int kPhraseWords = 12;

// The phrase trimmed and split at every run of white space; an empty phrase has no words.
QStringList words(const QString& phrase);

// The twelve word fields, each trimmed, joined with one space, the whole trimmed again: an empty field
// between two filled ones leaves two spaces, and two words typed in one field keep their spacing.
QString joinedPhrase(const QStringList& fields);

// The word fields after pasting `pasted`: the n-th pasted word replaces field n, up to twelve; fields
// after the last pasted word keep their text. Nothing pasted: none.
std::optional<QStringList> autoFill(const QString& pasted, const QStringList& fields);

// The picked archive's size: MB with two decimals up to 1 GiB inclusive, GB above.
QString archiveSizeText(qint64 bytes);

// The backup screen's sizes: B, KB and MB with one decimal, GB with two; none gives the empty text.
QString formatSize(std::optional<qint64> bytes);

// "corvane_backup_yyyyMMdd_HHmmss.cva" for the local start time.
QString backupFileName(const QDateTime& start);

// The text a refused restore or backup shows: the core's reason (a wrong password, a damaged archive,
// "Service timeout"), or the catalogue's general failure when the reply carries none.
QString restoreRefusal(const QString& message);
QString backupRefusal(const QString& message);

}  // namespace RecoveryState
