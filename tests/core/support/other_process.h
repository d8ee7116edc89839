#pragma once

#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::core::testing {

namespace other_process {

constexpr const char* kPathVar = "CORVANE_TEST_WRITE_DB";
constexpr const char* kSqlVar = "CORVANE_TEST_WRITE_SQL";
constexpr const char* kTextVar = "CORVANE_TEST_WRITE_TEXT_";  // followed by 1, 2, ...

// The program started again by writeFromAnotherProcess: it runs the one statement and leaves with
// its outcome before main, so it never starts a test.
inline int writeAndLeave(const char* path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const char* sql = std::getenv(kSqlVar);
        rc = sqlite3_prepare_v2(db, sql != nullptr ? sql : "", -1, &st, nullptr);
    }
    for (int i = 1; rc == SQLITE_OK; ++i) {
        const char* text = std::getenv((kTextVar + std::to_string(i)).c_str());
        if (text == nullptr) {
            break;
        }
        rc = sqlite3_bind_text(st, i, text, -1, SQLITE_TRANSIENT);
    }
    if (rc == SQLITE_OK && st != nullptr) {
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}

inline const bool kStartedAsWriter = [] {
    if (const char* path = std::getenv(kPathVar)) {
        ::_exit(writeAndLeave(path));
    }
    return false;
}();

}  // namespace other_process

// Runs one statement on the database file in another process with a connection of its own, as
// another program on the same machine writes it; `texts` are bound to ?1, ?2, ... That process is
// this program started again (spawned, never a bare fork of a process whose threads may hold locks).
// True when it committed.
inline bool writeFromAnotherProcess(const std::string& path, const std::string& sql,
                                    const std::vector<std::string>& texts = {}) {
    std::vector<std::string> vars{std::string(other_process::kPathVar) + "=" + path,
                                  std::string(other_process::kSqlVar) + "=" + sql};
    for (size_t i = 0; i < texts.size(); ++i) {
        vars.push_back(other_process::kTextVar + std::to_string(i + 1) + "=" + texts[i]);
    }
    std::vector<char*> env;
    for (auto& v : vars) {
        env.push_back(v.data());
    }
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    env.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
        return false;
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::core::testing
