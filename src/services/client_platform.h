#pragma once

// The name this client goes by in the maker's published configuration and announcements: the
// configuration's keys start with it and announcements list it among their platforms.
#ifdef Q_OS_MACOS
inline constexpr char kClientPlatform[] = "macos";
#else
inline constexpr char kClientPlatform[] = "linux";
#endif
