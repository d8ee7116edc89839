/*
 * Makes FreedesktopNotifier the default behind Notifier::instance() unless setInstance replaces
 * it.
 */
#include "platform/notifier.h"

#include "platform/freedesktop_notifier.h"
#include "platform/platform_slot.h"

CORVANE_PLATFORM_SLOT(Notifier, FreedesktopNotifier)
