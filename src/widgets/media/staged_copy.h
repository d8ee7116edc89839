#pragma once

#include <QString>
#include <QtGlobal>

// Copies of the core's stored files for a program outside the window: a program that writes into a
// dropped file in place must not change the chat's own copy, so a staged file never shares its bytes
// with the stored one, unless the filesystem shares them copy-on-write.
namespace StagedCopy {

// Files up to this size are copied before the drag starts; larger ones in the background.
inline constexpr qint64 kCopyNowBytes = 32LL * 1024 * 1024;

enum class Placed {
    now,         // the copy is complete at `to`
    background,  // the copy is being written and appears at `to` only once complete
    failed,      // nothing was placed
};

// Places a copy of `from` at `to` (a new file, mode 0600, never replacing one): a clone of the blocks
// where the filesystem offers it, else a copy, now when small and otherwise in the background under a
// hidden name beside `to`, renamed to `to` once complete, so a reader never finds a part of it. A
// background copy stops, and leaves nothing, when `cancel` runs before it is done.
Placed place(const QString& from, const QString& to, qint64 copyNowBytes = kCopyNowBytes);

// Stops every background copy still running; what they wrote so far is removed.
void cancel();
// Waits until no background copy runs (for tests and the end of the application).
void waitForCopies();

}  // namespace StagedCopy
