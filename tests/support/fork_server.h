#pragma once

// Every test case runs in a process of its own, but starting a sanitised test program costs most of a
// second before main() (the loader writes millions of relocations into the client's libraries) and
// CTest starts one per case. A test program started by fork_launcher with --corvane-fork-server
// becomes a server instead: it pays that start once, then forks one child per case, each a fresh
// process as far as the test can tell (its own arguments, environment, folder, output and exit).
namespace corvane::test {

// In a program not started as a server: returns at once. In a server: serves until idle and ends the
// process without returning; in each forked child it returns with argc and argv replaced by the
// case's own, and main() goes on as in a process started directly.
void serveForkRequestsIfAsked(int& argc, char**& argv);

}  // namespace corvane::test
