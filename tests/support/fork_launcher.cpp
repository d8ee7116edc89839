// fork_launcher <test program> <arguments...>
//
// What CTest runs for every test case: asks a server copy of the test program (see fork_server.h) to
// fork the case, passing this process's arguments, environment, folder and standard streams, and
// ends as the case ended (its exit code, or the same signal). With no server for this program and
// environment yet, it starts one. Whenever anything in that fails it starts the program directly, so
// a case always runs; CORVANE_TEST_FORK_SERVER=0 asks for that every time.

#include "fork_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fp = corvane::test::fork_protocol;

[[noreturn]] void runDirectly(char** argv) {
    ::execv(argv[0], argv);
    std::fprintf(stderr, "fork_launcher: cannot start %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
}

std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// One server per build of the program and per environment: the server's own start (static
// initialisers, the sanitiser's options) saw the environment of the case that started it.
std::string serverKey(const std::string& program, const struct stat& st) {
    std::uint64_t h = 14695981039346656037ull;
    h = fnv1a(h, program.data(), program.size() + 1);
    h = fnv1a(h, &st.st_dev, sizeof st.st_dev);
    h = fnv1a(h, &st.st_ino, sizeof st.st_ino);
    h = fnv1a(h, &st.st_size, sizeof st.st_size);
    h = fnv1a(h, &st.st_mtim, sizeof st.st_mtim);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::sort(env.begin(), env.end());
    for (const std::string& e : env)
        h = fnv1a(h, e.data(), e.size() + 1);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

// A private folder: anyone who could place a socket here could run code as the tests.
bool privateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

int connectTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Starts the server detached from this process and its streams (CTest waits for every holder of a
// case's output to close it) and waits until it listens or gives up.
bool startServer(const std::string& program, const std::string& socketPath) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    const pid_t first = ::fork();
    if (first == 0) {
        ::setsid();
        if (::fork() != 0)
            std::_Exit(0);
        // Nothing of the case's may stay open in the server: a pipe end held there would keep
        // whoever reads the case's output waiting until the server ends.
        const int null = ::open("/dev/null", O_RDWR);
        for (int i = 0; i < 3; ++i)
            ::dup2(null, i);
        if (ready[1] != 3)
            ::dup2(ready[1], 3);
        ::fcntl(3, F_SETFD, 0);
        ::close_range(4, ~0u, 0);
        if (::chdir("/") != 0)
            std::_Exit(127);
        const std::string flag = std::string(fp::kServerFlag) + socketPath;
        const std::string fd = "3";
        ::execl(program.c_str(), program.c_str(), flag.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(ready[1]);
    if (first > 0)
        ::waitpid(first, nullptr, 0);
    char answer = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool ok =
        first > 0 && ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    return ok;
}

bool sendRequest(int conn, int argc, char** argv) {
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return false;
    std::string payload(folder);
    payload.push_back('\0');
    for (int i = 0; i < argc; ++i) {
        payload += argv[i];
        payload.push_back('\0');
    }
    std::uint32_t envc = 0;
    for (char** e = environ; *e; ++e, ++envc) {
        payload += *e;
        payload.push_back('\0');
    }
    if (payload.size() > fp::kMaxPayload)
        return false;
    fp::HeaderMessage m;
    m.header = {fp::kMagic, static_cast<std::uint32_t>(argc), envc,
                static_cast<std::uint32_t>(payload.size())};
    const int fds[3] = {0, 1, 2};
    msghdr& msg = m.msg;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof fds);
    std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    ssize_t n;
    do
        n = ::sendmsg(conn, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof m.header) && fp::writeAll(conn, payload.data(), payload.size());
}

[[noreturn]] void endAs(int status) {
    if (WIFEXITED(status))
        std::_Exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        std::_Exit(128 + sig);
    }
    std::_Exit(125);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fork_launcher <test program> [arguments...]\n");
        return 2;
    }
    char** caseArgv = argv + 1;
    const int caseArgc = argc - 1;
    const char* wanted = std::getenv("CORVANE_TEST_FORK_SERVER");
    // Listing the cases happens once per program at build time: nothing to gain from a server.
    const bool listing = std::any_of(caseArgv, caseArgv + caseArgc, [](const char* a) {
        return std::strncmp(a, "--gtest_list_tests", 18) == 0;
    });
    if ((wanted && std::strcmp(wanted, "0") == 0) || listing)
        runDirectly(caseArgv);

    char program[PATH_MAX];
    struct stat st {};
    if (!::realpath(caseArgv[0], program) || ::stat(program, &st) != 0)
        runDirectly(caseArgv);
    const std::string dir = "/tmp/corvane-fork-" + std::to_string(::getuid());
    if (!privateFolder(dir))
        runDirectly(caseArgv);
    const std::string socketPath = dir + "/" + serverKey(program, st) + ".sock";

    int conn = connectTo(socketPath);
    if (conn < 0) {
        // One launcher starts the server; the others wait for it on the lock and then connect.
        const int lock = ::open((socketPath + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock >= 0 && ::flock(lock, LOCK_EX) == 0) {
            conn = connectTo(socketPath);
            if (conn < 0 && startServer(program, socketPath))
                conn = connectTo(socketPath);
        }
        if (lock >= 0)
            ::close(lock);
    }
    if (conn < 0)
        runDirectly(caseArgv);

    std::int32_t pid = fp::kRefused;
    if (!sendRequest(conn, caseArgc, caseArgv) || !fp::readAll(conn, &pid, sizeof pid) || pid <= 0) {
        ::close(conn);
        runDirectly(caseArgv);
    }
    // From here the case runs in the server's child; if this process is killed, the server sees the
    // connection close and ends the case.
    std::int32_t status = 0;
    if (!fp::readAll(conn, &status, sizeof status)) {
        std::fprintf(stderr, "fork_launcher: the server of %s went away during the case\n", program);
        return 125;
    }
    endAs(status);
}
