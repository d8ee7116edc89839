#pragma once

// Puts the poll screens into the shell's services (the poll form and a group's poll list) and into
// the poll card's openers (details, users). Call once at start-up, before the home screen is built.
void installPollServices();
