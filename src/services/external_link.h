#pragma once

#include <QString>

// Opens a published address (a download page, an announcement's link) in the browser, but only an
// https address with a host: the configuration and announcements come from the network, and any other
// scheme could start a local program or file. True when it was handed to the system.
bool openHttpsLink(const QString& address);
// Whether `address` is an https address with a host, the only kind the client hands to the system.
bool isHttpsLink(const QString& address);
