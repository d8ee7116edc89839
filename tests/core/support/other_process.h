#pragma once

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace corvane::core::testing {

// Runs one statement on the database file through a connection of a child process, as another
// program on the same machine writes it; `texts` are bound to ?1, ?2, ... True when it committed.
inline bool writeFromAnotherProcess(const std::string& path, const std::string& sql,
                                    const std::vector<std::string>& texts = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        }
        for (size_t i = 0; rc == SQLITE_OK && i < texts.size(); ++i) {
            rc = sqlite3_bind_text(st, static_cast<int>(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
        }
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        ::_exit(rc == SQLITE_OK ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvane::core::testing
