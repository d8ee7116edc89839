#include "fork_server.h"

#include "fork_protocol.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

namespace fp = fork_protocol;
using Clock = std::chrono::steady_clock;

// A server with nothing to do ends soon (each holds some 100 MB of its own), so only the programs of
// the cases running now keep one; a later case starts it again.
constexpr auto kIdleExit = std::chrono::seconds(5);

int gChildExited[2] = {-1, -1};

void onChild(int) {
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gChildExited[1], &c, 1);
    errno = saved;
}

int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// The files this process has mapped (the program and its libraries) as they were when it started; a
// rebuilt library means the server's image is no longer what a fresh start would load.
struct MappedFile {
    dev_t dev;
    ino_t ino;
    timespec mtime;
};

std::map<std::string, MappedFile> mappedFiles() {
    std::map<std::string, MappedFile> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        struct stat st {};
        if (files.count(path) || ::stat(path.c_str(), &st) != 0)
            continue;
        files.emplace(path, MappedFile{st.st_dev, st.st_ino, st.st_mtim});
    }
    return files;
}

bool stillTheSame(const std::map<std::string, MappedFile>& files) {
    for (const auto& [path, f] : files) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino ||
            st.st_mtim.tv_sec != f.mtime.tv_sec || st.st_mtim.tv_nsec != f.mtime.tv_nsec)
            return false;
    }
    return true;
}

struct Request {
    int fds[3] = {-1, -1, -1};
    std::string folder;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

void closeFds(Request& r) {
    for (int& fd : r.fds)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

bool readRequest(int conn, Request& r) {
    fp::HeaderMessage m;
    const fp::RequestHeader& header = m.header;
    msghdr& msg = m.msg;
    ssize_t n;
    do
        n = ::recvmsg(conn, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count && i < 3; ++i)
                std::memcpy(&r.fds[i], CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        }
    }
    if (n != static_cast<ssize_t>(sizeof header) || header.magic != fp::kMagic ||
        header.payloadBytes > fp::kMaxPayload || r.fds[0] < 0 || r.fds[1] < 0 || r.fds[2] < 0)
        return false;
    std::string payload(header.payloadBytes, '\0');
    if (!fp::readAll(conn, payload.data(), payload.size()))
        return false;
    std::vector<std::string> strings;
    for (std::size_t at = 0; at < payload.size();) {
        const auto end = payload.find('\0', at);
        if (end == std::string::npos)
            return false;
        strings.push_back(payload.substr(at, end - at));
        at = end + 1;
    }
    if (strings.size() != 1u + header.argc + header.envc || header.argc == 0)
        return false;
    r.folder = strings[0];
    r.args.assign(strings.begin() + 1, strings.begin() + 1 + header.argc);
    r.env.assign(strings.begin() + 1 + header.argc, strings.end());
    return true;
}

// In the child: becomes the process the launcher would have started, then returns to main().
void becomeTheCase(Request& r, int& argc, char**& argv) {
    ::signal(SIGCHLD, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A group of its own, so that the server can end the case with everything it started.
    ::setpgid(0, 0);
    for (int i = 0; i < 3; ++i) {
        ::dup2(r.fds[i], i);
    }
    closeFds(r);
    if (::chdir(r.folder.c_str()) != 0) {
        std::fprintf(stderr, "fork server: cannot enter %s\n", r.folder.c_str());
        ::_exit(127);
    }
    // putenv() keeps the strings themselves, as a started program's environment is kept: they stay in
    // place for the life of the process (the vector is never touched again).
    static std::vector<std::string> env;
    env = std::move(r.env);
    ::clearenv();
    for (std::string& e : env)
        ::putenv(e.data());
    // The case's arguments live as long as the process, as a started program's do.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    args = std::move(r.args);
    for (std::string& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = pointers.data();
}

// Returns only in a forked child.
void serve(const std::string& socketPath, int readyFd, int& argc, char**& argv) {
    auto refuseToStart = [&] {
        const char no = 'n';
        fp::writeAll(readyFd, &no, 1);
        ::_exit(3);
    };
    // fork() copies only the calling thread; a thread started before main() would be missing in every
    // child, so such a program is started directly instead.
    if (threadCount() != 1)
        refuseToStart();
    const auto files = mappedFiles();

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (listener < 0 || socketPath.size() >= sizeof addr.sun_path)
        refuseToStart();
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());  // the launcher holds the lock: a socket left here is a dead server's
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 64) != 0)
        refuseToStart();
    if (::pipe2(gChildExited, O_CLOEXEC | O_NONBLOCK) != 0)
        refuseToStart();
    struct sigaction sa {};
    sa.sa_handler = onChild;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a launcher gone away must not end the server
    const char yes = 'y';
    fp::writeAll(readyFd, &yes, 1);
    ::close(readyFd);

    std::map<int, pid_t> caseOf;  // connection -> the child serving it
    auto lastActivity = Clock::now();
    auto finish = [&] {
        ::unlink(socketPath.c_str());
        ::_exit(0);
    };
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}, {gChildExited[0], POLLIN, 0}};
        for (const auto& [conn, pid] : caseOf)
            fds.push_back({conn, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), 1000);
        if (ready < 0 && errno != EINTR)
            finish();

        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(gChildExited[0], drain, sizeof drain) > 0) {
            }
        }
        // Reap every finished case and hand its wait status to its launcher.
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(-1, &status, WNOHANG);
            if (done <= 0)
                break;
            for (auto it = caseOf.begin(); it != caseOf.end(); ++it) {
                if (it->second != done)
                    continue;
                const std::int32_t s = status;
                fp::writeAll(it->first, &s, sizeof s);
                ::close(it->first);
                caseOf.erase(it);
                break;
            }
            lastActivity = Clock::now();
        }
        // A launcher that went away (CTest's timeout kills it) takes its case with it.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto it = caseOf.find(fds[i].fd);
            if (it == caseOf.end())
                continue;
            ::kill(-it->second, SIGKILL);
            ::kill(it->second, SIGKILL);
        }

        if (fds[0].revents & POLLIN) {
            const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn >= 0) {
                lastActivity = Clock::now();
                timeval limit{10, 0};
                ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                Request r;
                const bool valid = readRequest(conn, r);
                const bool current = valid && stillTheSame(files);
                const pid_t pid = current ? ::fork() : -1;
                if (pid == 0) {
                    ::close(listener);
                    ::close(gChildExited[0]);
                    ::close(gChildExited[1]);
                    for (const auto& [other, ignored] : caseOf)
                        ::close(other);
                    ::close(conn);
                    becomeTheCase(r, argc, argv);
                    return;  // NOLINT: in the child, main() goes on with the case's arguments
                }
                closeFds(r);
                const std::int32_t answer = pid > 0 ? static_cast<std::int32_t>(pid) : fp::kRefused;
                if (fp::writeAll(conn, &answer, sizeof answer) && pid > 0) {
                    caseOf.emplace(conn, pid);
                } else {
                    if (pid > 0)
                        ::kill(pid, SIGKILL);  // reaped on the next round
                    ::close(conn);
                }
                // A server whose libraries were rebuilt serves nobody again.
                if (valid && !current && caseOf.empty())
                    finish();
            }
        }
        if (caseOf.empty() && Clock::now() - lastActivity > kIdleExit)
            finish();
    }
}

}  // namespace

void serveForkRequestsIfAsked(int& argc, char**& argv) {
    const std::size_t flagLength = std::strlen(fork_protocol::kServerFlag);
    if (argc != 3 || std::strncmp(argv[1], fork_protocol::kServerFlag, flagLength) != 0)
        return;
    const std::string socketPath = argv[1] + flagLength;
    const int readyFd = std::atoi(argv[2]);
    serve(socketPath, readyFd, argc, argv);
}

}  // namespace corvane::test
