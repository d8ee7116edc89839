#pragma once

struct ShellServices;

// Installs the chat screens into the shell's registry: the conversation list and message search open
// a chat through ShellServices::chatPage.
void installChatPages(ShellServices& services);
