#pragma once

#include <QString>

class QWidget;

// The group screens, built by name so that one screen opens another without including it, and the
// installation of the ones other parts of the client open (through ShellServices and the root's
// join-link hook).
namespace GroupScreens {

QWidget* memberManage(const QString& localGroupId, bool canManage);
QWidget* adminManage(const QString& localGroupId);
QWidget* bannedMembers(const QString& localGroupId);
QWidget* joinRequests(const QString& localGroupId);

}  // namespace GroupScreens

// Puts the group screens into the shell's services. Call once at start-up, before the home screen.
void installGroupServices();
