#pragma once

#include "system/registries.h"

namespace corvane::core {

// Every area registers its methods and its envelope kinds from its own source file through one
// function below; registerAllAreas() calls them all. To add an area: write
// `void registerXArea(Registries&)` in its own file, declare it here and call it in areas.cpp.
void registerAllAreas(Registries& registries);

void registerKvArea(Registries& registries);           // kv.*, public.kv.*
void registerAccountArea(Registries& registries);      // getCurrentUser
void registerSystemArea(Registries& registries);       // system.*, public.setClientMeta
void registerWsArea(Registries& registries);           // ws.*
void registerFriendArea(Registries& registries);       // friend requests, friendships, blocks
void registerUserArea(Registries& registries);         // users, profiles, remarks, avatars
void registerSecurityArea(Registries& registries);     // security.* (prekeys)
void registerServerFilesArea(Registries& registries);  // http.appConfig, http.topNews
void registerMessagingArea(Registries& registries);    // storage. (messages), net.*, chat. (messages), burn.*
void registerMediaArea(Registries& registries);   // public.audio.*, http.fetchLinkPreview, image downloads
void registerGroupArea(Registries& registries);   // groups, links, join requests: storage./chat./http.
void registerCallArea(Registries& registries);    // call.signal, call.systemMessage
void registerBackupArea(Registries& registries);  // recovery phrase, archives, restore
void registerPollArea(Registries& registries);    // net.sendPollChat, poll.*, storage.pollList
void registerDebugArea(Registries& registries);   // debug.routes

}  // namespace corvane::core
